/*
 * Keeps the log as two parallel blocks in the global delivery_log: a text list and an array of
 * 16-bit severities, with entry n at the same place in both. Adding an entry reserves its
 * severity, appends its text and raises the count last, so readers that stop at the count don't
 * see a half-made entry. Reading goes through one cursor kept in the same global, so a new walk
 * ends the one before it. InitDeliveryLog must have succeeded before anything can be recorded.
 */
#include "compose/delivery_log.h"

#include <cstdio>
#include <cstring>

#include "files/keyed_list.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

DeliveryLog delivery_log;

namespace {

constexpr DWORD kBlockLimit = 65535;

// Room for `entries` severities; the block grows ahead of the count so that a long log is not
// copied at every entry.
int ReserveSeverities(DWORD entries) {
  // An entry takes two bytes, so 32,767 entries (65,534 bytes) fit and the next is refused. This
  // also keeps the WORD count from wrapping.
  const DWORD needed = entries * 2;
  if (needed > kBlockLimit) return -500;
  const DWORD capacity = GlobalSize(delivery_log.severities);
  if (delivery_log.severities != 0 && needed <= capacity) return 0;
  // Doubles from 64 bytes, the room for 32 entries: the 33rd needs 66 and gets 128.
  DWORD grown = capacity < 64 ? 64 : capacity * 2;
  if (grown > kBlockLimit - 1) grown = kBlockLimit - 1;  // an even number of bytes
  if (grown < needed) grown = needed;
  return ReAllocBlock(&delivery_log.severities, grown) < 0 ? -500 : 0;
}

WORD SeverityAt(const uint8_t* severities, WORD index) { return bytes::GetU16(severities + 2 * index); }

}  // namespace

// Overwrites the handles without freeing them; a log that already has blocks is emptied with
// ClearDeliveryLog.
int InitDeliveryLog() {
  delivery_log = DeliveryLog{};
  delivery_log.texts = CreateTextList();
  if (delivery_log.texts == 0) return -500;
  return ReserveSeverities(1);
}

int ClearDeliveryLog() {
  const WORD threshold = delivery_log.threshold;
  FreeBlock(&delivery_log.texts);
  FreeBlock(&delivery_log.severities);
  const int result = InitDeliveryLog();
  delivery_log.threshold = threshold;
  return result;
}

int AddLogEntry(const char* text, WORD severity) {
  if (severity >= delivery_log.threshold) return 0;
  const WORD count = delivery_log.count;
  if (delivery_log.texts == 0 || ReserveSeverities(static_cast<DWORD>(count) + 1) < 0) return -500;
  const HGLOBAL texts = AppendText(delivery_log.texts, count, text);
  if (texts == 0) return -500;
  delivery_log.texts = texts;
  auto* severities = static_cast<uint8_t*>(LockBlock(delivery_log.severities));
  if (severities == nullptr) return -500;
  bytes::PutU16(severities + 2 * count, severity);
  UnlockBlock(delivery_log.severities);
  delivery_log.count = static_cast<WORD>(count + 1);
  return 1;
}

int AddLogEntryAbout(const char* name, const char* what, WORD severity) {
  char line[kMessageBufferSize];
  // For ": Delivery ended." (17 characters) 62 remain for the name. A negative room becomes 0
  // because printf takes a negative precision as none and would print the whole name.
  const int room = kMessageBufferSize - 1 - static_cast<int>(std::strlen(what));
  std::snprintf(line, sizeof line, "%.*s%s", room < 0 ? 0 : room, name, what);
  return AddLogEntry(line, severity);
}

WORD LowestSeverity() {
  WORD lowest = SEVERITY_NONE;
  auto* severities = static_cast<const uint8_t*>(LockBlock(delivery_log.severities));
  if (severities == nullptr) return lowest;
  for (WORD index = 0; index < delivery_log.count; ++index) {
    const WORD severity = SeverityAt(severities, index);
    if (severity < lowest) lowest = severity;
  }
  UnlockBlock(delivery_log.severities);
  return lowest;
}

int FirstLogEntry(WORD level, char* output, size_t output_size) {
  delivery_log.cursor = 0;
  delivery_log.cursor_offset = 2;
  return NextLogEntry(level, output, output_size);
}

int NextLogEntry(WORD level, char* output, size_t output_size) {
  if (output_size > 0) output[0] = '\0';
  auto* severities = static_cast<const uint8_t*>(LockBlock(delivery_log.severities));
  if (severities == nullptr) return 0;
  int found = 0;
  // Entries are only ever appended, so the n-th text of the list is entry n.
  while (found == 0 && delivery_log.cursor < delivery_log.count && delivery_log.cursor_offset != 0) {
    const bool wanted = SeverityAt(severities, delivery_log.cursor) <= level;
    WORD key = 0;
    // Unwanted entries are read too, without output, since the next text's offset comes from
    // reading this one.
    delivery_log.cursor_offset = ReadTextAt(delivery_log.texts, delivery_log.cursor_offset, &key,
                                            wanted ? output : nullptr, wanted ? output_size : 0);
    ++delivery_log.cursor;
    if (wanted) found = 1;
  }
  UnlockBlock(delivery_log.severities);
  return found;
}

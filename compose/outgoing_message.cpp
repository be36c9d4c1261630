/*
 * Holds the one message being composed and the rules for changing a record's flags, password and
 * text blocks. The setters take the record as an argument, so they serve composed_record and other
 * records alike. Those that replace a text or body build the new block before freeing the old one,
 * so a memory shortage leaves the record unchanged.
 */
#include "compose/outgoing_message.h"

#include <cstring>

#include "config/settings.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"

MessageRecord composed_record;

namespace {
// Masks the settings word, so that no other bit in it reaches a new message's flags.
constexpr WORD kDefaultBits = MSGF_CLASS | MSGF_CERTIFIED | MSGF_SECURE | MSGF_PRIORITY;
constexpr int kCopyKindShift = 6;
}  // namespace

void SetAsideComposedRecord(MessageRecord* saved) {
  *saved = composed_record;
  // The blocks now belong to `saved`; releasing the record here instead would free them.
  InitMessageRecord(&composed_record);
}

void RestoreComposedRecord(const MessageRecord* saved) {
  // This must come first, because the assignment overwrites the only handles to these blocks.
  ReleaseMessageRecord(&composed_record);
  composed_record = *saved;
}

WORD DefaultMessageFlags() { return message_defaults & kDefaultBits; }

void ApplyMessageDefaults(MessageRecord* record) {
  record->flags = DefaultMessageFlags();
  // The copy is only turned on here; one chosen earlier stays when the setting is off.
  if (keep_copy) record->keep_copy = 1;
}

void SetMessageClass(MessageRecord* record, WORD message_class) {
  record->flags = static_cast<WORD>((record->flags & ~(MSGF_CLASS | MSGF_PRIORITY)) | (message_class & MSGF_CLASS));
}

void SetMessagePriority(MessageRecord* record) {
  record->flags = static_cast<WORD>((record->flags & ~MSGF_CLASS) | MSGF_PRIORITY);
}

void SetMessageFlag(MessageRecord* record, WORD flag, bool on) {
  record->flags = static_cast<WORD>(on ? record->flags | flag : record->flags & ~flag);
}

void SetCopyKind(MessageRecord* record, WORD kind) {
  // Kind 2 becomes 2 << 6 = 128; the mask keeps a larger kind out of the neighbouring bits.
  record->flags = static_cast<WORD>((record->flags & ~MSGF_COPY_KIND) | ((kind << kCopyKindShift) & MSGF_COPY_KIND));
}

WORD CopyKindOf(const MessageRecord* record) {
  return static_cast<WORD>((record->flags & MSGF_COPY_KIND) >> kCopyKindShift);
}

void SetMessagePassword(MessageRecord* record, const char* password) {
  // Clearing the whole field removes the tail of a longer old password and supplies the NUL that
  // strncpy omits when it cuts.
  std::memset(record->password, 0, sizeof record->password);
  std::strncpy(record->password, password, sizeof record->password - 1);
  AnsiUpper(record->password);
  const bool on = record->password[0] != '\0';
  record->cipher_mode = on ? 1 : 0;
  SetMessageFlag(record, MSGF_SECURE, on);
}

namespace {
HGLOBAL NewTextBlockOf(const char* text, size_t length) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length + 1));
  if (block == 0) return 0;
  auto* bytes = static_cast<char*>(LockBlock(block));
  if (bytes == nullptr) {
    FreeBlock(&block);
    return 0;
  }
  std::memcpy(bytes, text, length);
  bytes[length] = '\0';
  UnlockBlock(block);
  return block;
}
}  // namespace

HGLOBAL NewTextBlock(const char* text) { return NewTextBlockOf(text, std::strlen(text)); }

HGLOBAL CopyTextBlock(HGLOBAL block) {
  if (block == 0) return 0;
  const auto* text = static_cast<const char*>(LockBlock(block));
  if (text == nullptr) return 0;
  HGLOBAL copy = NewTextBlockOf(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return copy;
}

int SetRecordText(HGLOBAL* field, const char* text) {
  HGLOBAL block = NewTextBlock(text);
  if (block == 0) return -500;
  FreeBlock(field);
  *field = block;
  return 0;
}

int SetMessageBody(MessageRecord* record, const char* text, size_t length) {
  // A length of 65534 gives body_length 65535, the largest 16-bit value; one more would wrap to 0.
  if (length > 0xFFFE) return -500;  // body_length is 16-bit and counts one zero byte
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length + 2));
  if (block == 0) return -500;
  auto* bytes = static_cast<char*>(LockBlock(block));
  if (bytes == nullptr) {
    FreeBlock(&block);
    return -500;
  }
  std::memcpy(bytes, text, length);
  UnlockBlock(block);
  FreeBlock(&record->body);
  record->body = block;
  // "HELLO" takes a block of 7 bytes and gets body_length 6.
  record->body_length = static_cast<WORD>(length + 1);
  return 0;
}

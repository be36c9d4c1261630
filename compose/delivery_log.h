// The delivery log: every outcome of a delivery as a short text with a severity (a lower number
// is more serious), kept for the life of the program until a user of the log empties it.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

constexpr WORD SEVERITY_FAILURE = 3;
constexpr WORD SEVERITY_NOTICE = 5;
constexpr WORD SEVERITY_PROGRESS = 8;
// Less serious than anything in use: the lowest severity of an empty log, and the threshold
// at start-up, so that every severity is recorded.
constexpr WORD SEVERITY_NONE = 11;

struct DeliveryLog {
  HGLOBAL texts = 0;       // keyed text list; an entry's key is its number, from 0
  HGLOBAL severities = 0;  // 16-bit severities, one per entry, in entry order
  WORD count = 0;
  WORD threshold = SEVERITY_NONE;  // entries at or above it are not recorded
  WORD cursor = 0;                 // where NextLogEntry goes on
  DWORD cursor_offset = 0;         // the cursor's entry within the text list
};

extern DeliveryLog delivery_log;

// An empty log with threshold 11. 0, or -500 when the blocks cannot be had.
int InitDeliveryLog();
// Frees both blocks and makes a new empty log; 0 or -500.
int ClearDeliveryLog();
// 1 when recorded, 0 when the severity is at or above the threshold, -500 when the log cannot
// grow (memory, or a block that would pass 65,535 bytes); the log then keeps what it had.
int AddLogEntry(const char* text, WORD severity);
// Logs a name followed by `what` (": Not found.") as one line of at most 79 characters, as
// the shared message buffer holds them: a name too long for it is cut, never `what`.
int AddLogEntryAbout(const char* name, const char* what, WORD severity);
// The smallest severity in the log, 11 when it is empty.
WORD LowestSeverity();
// 1 and the text (cut to output_size - 1) of the next entry whose severity is at most `level`,
// or 0 when none is left. FirstLogEntry starts at entry 0.
int FirstLogEntry(WORD level, char* output, size_t output_size);
int NextLogEntry(WORD level, char* output, size_t output_size);

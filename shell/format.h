// Small text formatters shared by dialogs.
#pragma once

#include <cstdint>

// Writes the ceiling of `bytes` in whole kilobytes and "k" ("2k" for 1025 bytes, "0k" for 0)
// into `text`, which holds at least 12 bytes.
void FormatKilobytes(uint32_t bytes, char* text);

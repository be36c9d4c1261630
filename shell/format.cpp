/*
 * Formats byte counts as kilobytes, rounding a partial kilobyte up: 2049 gives "3k".
 */
#include "shell/format.h"

#include <cstdio>

void FormatKilobytes(uint32_t bytes, char* text) {
  uint32_t kilobytes = bytes >> 10;
  if ((bytes & 0x3FF) != 0) ++kilobytes;
  std::snprintf(text, 12, "%uk", static_cast<unsigned>(kilobytes));
}

/*
 * Reads the host clock and converts between broken-down local times and the packed DOS words.
 */
#include "platform/dos/clock.h"

#include <sys/time.h>

namespace platform::dos {

DosDateTime Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  DosDateTime result;
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.weekday = local.tm_wday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  // A leap second may arrive as 60; it is held at 59.
  result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  result.hundredths = static_cast<int>(now.tv_usec / 10000);
  return result;
}

// Seven bits hold the years 0 to 127 after 1980. 15 March 2024 packs as (44 << 9) | (3 << 5) | 15
// = 0x586F.
WORD PackDosDate(const std::tm& local) {
  int year = local.tm_year + 1900;
  if (year < 1980) return (0 << 9) | (1 << 5) | 1;
  if (year > 2107) return static_cast<WORD>((127 << 9) | (12 << 5) | 31);
  return static_cast<WORD>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

WORD PackDosTime(const std::tm& local) {
  // Midnight, to go with the 1 January 1980 that PackDosDate gives for such years.
  if (local.tm_year + 1900 < 1980) return 0;
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return static_cast<WORD>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
}

std::tm UnpackDosDateTime(WORD date, WORD time) {
  std::tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  // Lets mktime decide whether daylight saving applied on that date.
  local.tm_isdst = -1;
  return local;
}

}  // namespace platform::dos

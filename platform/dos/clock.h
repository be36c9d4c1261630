// The DOS clock and the DOS encoding of file dates and times.
//   date: day (bits 0-4), month (bits 5-8), year - 1980 (bits 9-15)
//   time: seconds / 2 (bits 0-4), minutes (bits 5-10), hours (bits 11-15)
// A time keeps two-second steps: an odd second is stored as the even second before it.
#pragma once

#include <ctime>

#include "platform/kernel/types.h"

namespace platform::dos {

struct DosDateTime {
  int year = 1980;  // full year
  int month = 1;
  int day = 1;
  int weekday = 0;  // 0 Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The local date and time now.
DosDateTime Now();

// Packs a local time; years before 1980 give 1 January 1980, years after 2107 the last day
// of 2107.
WORD PackDosDate(const std::tm& local);
WORD PackDosTime(const std::tm& local);
// The local broken-down time of a packed date and time.
std::tm UnpackDosDateTime(WORD date, WORD time);

}  // namespace platform::dos

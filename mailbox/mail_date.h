// The two 32-bit encodings of times and dates used in records, index files and streams, and
// their text forms.
//
//   MailTime: high word = hour * 256 + minute, low word = second * 256 + hundredths.
//   MailDate: high word = (year - 1900) * 256 + month, low word = day * 256 + day of week.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

using MailTime = DWORD;
using MailDate = DWORD;

// A time or date that is not set (-1), and the "no limit" of an empty date text (-2).
constexpr DWORD kMailUnset = 0xFFFFFFFFu;
constexpr DWORD kMailUnsetEmpty = 0xFFFFFFFEu;

constexpr size_t kMailDateTextSize = 9;  // MM-DD-YY and NUL
constexpr size_t kMailTimeTextSize = 7;  // hh:mma and NUL

// MM-DD-YY; empty for -1, -2 and 0.
void FormatMailDate(MailDate date, char* text);
// hh:mma on a 12-hour clock, a blank before a one-digit hour; empty for -1 and -2.
void FormatMailTime(MailTime time, char* text);
// Month, day and year separated by any character that is not a digit or a blank; blanks are
// ignored. A two-digit year below 80 is 20xx, from 80 on 19xx; four digits give 1900 to 2155. Returns the date with day of week 0, -2 (kMailUnsetEmpty) for an empty text and -1
// (kMailUnset) for an invalid date.
MailDate ParseDateText(const char* text);

// The clock now, as the DOS time and date services give it.
MailTime CurrentMailTime();
MailDate CurrentMailDate();

constexpr MailTime MakeMailTime(int hour, int minute, int second = 0, int hundredths = 0) {
  return (static_cast<DWORD>(hour & 0xFF) << 24) | (static_cast<DWORD>(minute & 0xFF) << 16) |
         (static_cast<DWORD>(second & 0xFF) << 8) | static_cast<DWORD>(hundredths & 0xFF);
}
// `year` is the full year (1991), stored as year - 1900.
constexpr MailDate MakeMailDate(int year, int month, int day, int day_of_week = 0) {
  return (static_cast<DWORD>((year - 1900) & 0xFF) << 24) | (static_cast<DWORD>(month & 0xFF) << 16) |
         (static_cast<DWORD>(day & 0xFF) << 8) | static_cast<DWORD>(day_of_week & 0xFF);
}

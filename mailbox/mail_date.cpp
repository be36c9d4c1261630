#include "mailbox/mail_date.h"

#include <ctime>
#include <sys/time.h>

namespace {

BYTE ByteAt(DWORD value, int shift) { return static_cast<BYTE>(value >> shift); }

// Two decimal digits of a byte; the hundreds of a hostile value are dropped to keep the width.
char* PutTwoDigits(char* at, unsigned value) {
  value %= 100;
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one numeric field: digits accumulate, blanks are ignored. `*at` is left on the first
// character that is neither (or on the terminator). Large values saturate, so they stay invalid.
long ReadField(const char** at) {
  long value = 0;
  for (; **at != '\0'; ++*at) {
    const char c = **at;
    if (c == ' ') continue;
    if (!IsDigit(c)) break;
    if (value < 100000) value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void FormatMailDate(MailDate date, char* text) {
  if (date == kMailUnset || date == kMailUnsetEmpty || date == 0) {
    text[0] = '\0';
    return;
  }
  char* at = PutTwoDigits(text, ByteAt(date, 16));
  *at++ = '-';
  at = PutTwoDigits(at, ByteAt(date, 8));
  *at++ = '-';
  at = PutTwoDigits(at, ByteAt(date, 24));
  *at = '\0';
}

void FormatMailTime(MailTime time, char* text) {
  if (time == kMailUnset || time == kMailUnsetEmpty) {
    text[0] = '\0';
    return;
  }
  const unsigned hour = ByteAt(time, 24);
  const unsigned minute = ByteAt(time, 16);
  unsigned shown = hour > 11 ? hour - 12 : hour;
  if (shown == 0) shown = 12;
  text[0] = shown < 10 ? ' ' : static_cast<char>('0' + (shown / 10) % 10);
  text[1] = static_cast<char>('0' + shown % 10);
  text[2] = ':';
  PutTwoDigits(text + 3, minute);
  text[5] = hour > 11 ? 'p' : 'a';
  text[6] = '\0';
}

MailDate ParseDateText(const char* text) {
  if (text == nullptr || text[0] == '\0') return kMailUnsetEmpty;
  const char* at = text;
  const long month = ReadField(&at);
  if (*at != '\0') ++at;  // the separator
  const long day = ReadField(&at);
  if (*at != '\0') ++at;
  // The stored year byte is year - 1900 (0-255). Two-digit years below 80 are 20xx, the rest
  // 19xx; a full year from 1900 to 2155 is taken as written.
  long year = ReadField(&at);
  if (year < 80) {
    year += 100;
  } else if (year >= 1900 && year <= 2155) {
    year -= 1900;
  } else if (year > 99) {
    return kMailUnset;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return kMailUnset;
  return (static_cast<DWORD>(year) << 24) | (static_cast<DWORD>(month) << 16) | (static_cast<DWORD>(day) << 8);
}

MailTime CurrentMailTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return MakeMailTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 10000));
}

MailDate CurrentMailDate() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return MakeMailDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

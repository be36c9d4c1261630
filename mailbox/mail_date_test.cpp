/*
 * Checks that dates and times survive packing, formatting and parsing as expected. DateText and
 * TimeText give the formatters a buffer of exactly the declared size and return a string, so cases
 * compare whole texts. Parser cases pair a text with a word built by MakeMailDate, whose default
 * day of week, 0, is what ParseDateText leaves in the low byte. The tests share no state and need
 * no order, and none depends on the clock.
 */
#include "mailbox/mail_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string DateText(MailDate date) {
  char text[kMailDateTextSize];
  FormatMailDate(date, text);
  return text;
}

std::string TimeText(MailTime time) {
  char text[kMailTimeTextSize];
  FormatMailTime(time, text);
  return text;
}

TEST(MailDateTest, FormatsDates) {
  EXPECT_EQ(DateText(MakeMailDate(1991, 12, 30, 1)), "12-30-91");
  EXPECT_EQ(DateText(MakeMailDate(1992, 1, 5)), "01-05-92");
  EXPECT_EQ(DateText(MakeMailDate(2000, 2, 29)), "02-29-00");  // year byte 100
  for (MailDate unset : {0u, kMailUnset, kMailUnsetEmpty}) EXPECT_EQ(DateText(unset), "") << unset;
  // Every byte is 255 and 255 % 100 is 55, so the text is 55-55-55.
  EXPECT_EQ(DateText(0xFFFFFF00u).size(), 8u);  // hostile bytes keep the width
}

TEST(MailDateTest, FormatsTimesOnATwelveHourClock) {
  const struct {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, "12:05a"}, {9, 5, " 9:05a"}, {11, 59, "11:59a"}, {12, 0, "12:00p"},
      {13, 45, " 1:45p"}, {23, 1, "11:01p"}, {10, 30, "10:30a"},
  };
  for (const auto& c : cases) {
    // Seconds 59 and hundredths 99 show that the minute is cut off, not rounded up.
    EXPECT_EQ(TimeText(MakeMailTime(c.hour, c.minute, 59, 99)), c.text) << c.hour << ":" << c.minute;
  }
  EXPECT_EQ(TimeText(0), "12:00a");  // midnight is a time, not unset
  EXPECT_EQ(TimeText(kMailUnset), "");
  EXPECT_EQ(TimeText(kMailUnsetEmpty), "");
  // Hour 255 becomes 243, whose last two digits are kept, giving 43:55p.
  EXPECT_EQ(TimeText(0xFFFF0000u).size(), 6u);
}

TEST(MailDateTest, ParsesDateTexts) {
  const MailDate christmas = MakeMailDate(1991, 12, 25);
  const struct {
    const char* text;
    MailDate expected;
  } cases[] = {
      {"12-25-91", christmas},
      {"12/25/1991", christmas},
      {"12 - 25 - 91", christmas},
      {"12.25.91", christmas},
      {" 1 2-2 5-9 1", christmas},
      {"12-25", MakeMailDate(2000, 12, 25)},  // a missing year is 00
      {"1-1-0", MakeMailDate(2000, 1, 1)},
      {"12-31-99", MakeMailDate(1999, 12, 31)},
      {"12-31-80", MakeMailDate(1980, 12, 31)},
      {"1-1-79", MakeMailDate(2079, 1, 1)},
      {"12-25-26", MakeMailDate(2026, 12, 25)},
      {"12-25-1900", MakeMailDate(1900, 12, 25)},
      {"12-25-1980", MakeMailDate(1980, 12, 25)},
      {"12-31-2155", MakeMailDate(2155, 12, 31)},
      {"2-31-91", MakeMailDate(1991, 2, 31)},  // no check against the month's length
      {"13-01-91", kMailUnset},
      {"00-10-91", kMailUnset},
      {"12-32-91", kMailUnset},
      {"12-00-91", kMailUnset},
      {"12-25-2000", MakeMailDate(2000, 12, 25)},
      {"12-25-100", kMailUnset},
      {"12-25-1899", kMailUnset},
      {"1-1-2156", kMailUnset},
      {"12", kMailUnset},
      {"-", kMailUnset},
      {"99999999999999999999-1-91", kMailUnset},
      {"", kMailUnsetEmpty},
  };
  // The 20-digit month stops growing at 999999, so it cannot wrap round into 1 to 12.
  for (const auto& c : cases) EXPECT_EQ(ParseDateText(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(ParseDateText(nullptr), kMailUnsetEmpty);
}

TEST(MailDateTest, DatesAfter1999KeepTheirOrderAndTheirTwoDigitText) {
  const MailDate last_of_1999 = ParseDateText("12-31-99");
  const MailDate first_of_2000 = ParseDateText("01-01-00");
  const MailDate today_in_2026 = ParseDateText("12-25-2026");
  // The year is the top byte, 99 against 100, so comparing the plain words orders the dates.
  EXPECT_LT(last_of_1999, first_of_2000);
  EXPECT_LT(first_of_2000, today_in_2026);
  EXPECT_EQ(today_in_2026, ParseDateText("12-25-26"));
  EXPECT_EQ(DateText(today_in_2026), "12-25-26");
  EXPECT_EQ(DateText(ParseDateText("12-31-2155")), "12-31-55");
}

TEST(MailDateTest, TheYearFieldEndsAtAnyOtherCharacter) {
  // The x ends the year at 91; a blank there would be skipped and the 7 would make it 917, an
  // invalid year.
  EXPECT_EQ(ParseDateText("12-25-91x7"), MakeMailDate(1991, 12, 25));
}

}  // namespace

/*
 * Checks the list-filling functions by what ends up in the list box. Names go into the name tables
 * through AddName, a filling function sends them to a ListBox window of the headless platform, and
 * hl::ListLines reads the lines back. The tables outlive a test, so both tests free the ones they
 * filled before they end.
 */
#include "namesui/name_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/driver.h"

namespace {

namespace hl = platform::headless;

// The ASSERT leaves only this helper, not the calling test. The name is copied without a length
// check, so it has to fit the record.
void AddLogin(const char* name) {
  NameRecord record = FreshNameRecord(Logins);
  std::strcpy(record.name, name);
  ASSERT_EQ(AddName(&record, Logins), 0);
}

TEST(NameLists, AddTheTableInItsOrderAndTheWaitingFormGivesTheCursorBack) {
  hl::Install();
  // Created without LBS_SORT, so the lines show the order in which they were sent: SMITH, added
  // first, still comes last because the table gives it last.
  HWND list = CreateWindow("ListBox", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0, 0, 0, nullptr);
  FillNameList(list, Logins);
  EXPECT_TRUE(hl::ListLines(list).empty());  // an empty table adds nothing

  for (const char* name : {"SMITH", "ADAMS", "JONES"}) AddLogin(name);
  FillNameList(list, Logins);
  EXPECT_EQ(hl::ListLines(list), (std::vector<std::string>{"ADAMS", "JONES", "SMITH"}));

  const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  SetCursor(arrow);
  // Without the reset the second filling would leave six lines, not three.
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  FillNameListWaiting(list, Logins);
  EXPECT_EQ(hl::ListLines(list).size(), 3u);
  EXPECT_EQ(GetCursor(), arrow);
  FreeNameTable(Logins);
  DestroyWindow(list);
}

// The sorted form must show exactly what adding table after table to the sorted list shows:
// names equal but for case, bytes above 0x7F and signs sort differently in the tables.
TEST(NameLists, TheSortedFormShowsWhatAddingEachTableShows) {
  hl::Install();
  // "BOTH" and "*TEAM" each stand in two tables and must be shown twice, which makes ten lines.
  const std::vector<std::pair<NameKind, const char*>> names = {
      {PersonalAddressBook, "BOTH"}, {PublicAddressBook, "BOTH"}, {PersonalAddressBook, "\xC4NNE"},
      {PublicAddressBook, "A B"},    {PersonalLists, "*TEAM"},     {PublicLists, "*STAFF"},
      {PublicLists, "*TEAM"},        {PersonalAddressBook, "Z_"},  {PublicAddressBook, "ZA"},
      {PersonalAddressBook, "[X]"},
  };
  for (const auto& [kind, name] : names) {
    NameRecord record = FreshNameRecord(kind);
    std::strcpy(record.name, name);
    ASSERT_EQ(AddName(&record, kind), 0);
  }
  HWND each = CreateWindow("ListBox", "", WS_POPUP | LBS_SORT, 0, 0, 200, 100, 0, 0, 0, nullptr);
  HWND sorted = CreateWindow("ListBox", "", WS_POPUP | LBS_SORT, 0, 0, 200, 100, 0, 0, 0, nullptr);
  for (NameKind kind : {PersonalAddressBook, PublicAddressBook, PersonalLists, PublicLists}) FillNameList(each, kind);
  FillSortedNameList(sorted, {PersonalAddressBook, PublicAddressBook, PersonalLists, PublicLists});
  EXPECT_EQ(hl::ListLines(sorted), hl::ListLines(each));
  // Comparing the two lists alone would also pass if both lost the same names.
  EXPECT_EQ(hl::ListLines(sorted).size(), names.size());
  for (NameKind kind : {PersonalAddressBook, PublicAddressBook, PersonalLists, PublicLists}) FreeNameTable(kind);
  DestroyWindow(each);
  DestroyWindow(sorted);
}

}  // namespace

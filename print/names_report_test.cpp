/*
 * Prints names tables into a PDF and checks the text, the line count and the columns that come
 * out. The tests fill the global name tables with AddName and AddMember, call PrintNamesList, and
 * read the first page back; the last one goes through the Names menu's dialog instead. The tables
 * and main_window are shared by the whole program, so the fixture sets the window before each test
 * and empties the tables after it.
 */
#include "print/names_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "namesui/name_file_dialogs.h"
#include "print/print_fixture_test.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"

namespace {

using namespace print_testing;

// Makes the fixture's owner window the main window, because PrintNamesList takes its job owner
// from main_window and has no parameter for it.
class NamesReport : public PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    main_window = owner_;
  }
  void TearDown() override {
    // Frees every kind, whichever the test filled, so that no entry reaches the next test.
    for (int kind = 0; kind < kNameKindCount; ++kind) FreeNameTable(static_cast<NameKind>(kind));
    main_window = 0;
    PrintFixture::TearDown();
  }
  // Builds a record without storing it; the caller passes it to AddName or AddMember. A null route
  // leaves the record's route as FreshNameRecord made it.
  static NameRecord Named(NameKind kind, const char* name, const char* route = nullptr) {
    NameRecord record = FreshNameRecord(kind);
    std::snprintf(record.name, sizeof record.name, "%s", name);
    if (route != nullptr) record.route = MakeRouteText(route);
    return record;
  }
  std::vector<std::string> Printed(NameKind kind) {
    PrintNamesList(kind);
    // The report ends with NewPage and then closes the job; a count of 1 shows that the close adds
    // no second, empty page.
    EXPECT_EQ(PageCount(pdf_), 1);
    return PageLines(pdf_, 1);
  }
};

TEST_F(NamesReport, EmptyTablesSaySo) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  struct Case {
    NameKind kind;
    std::vector<std::string> lines;
  } cases[] = {
      {Logins, {"Auto Login List", "", "Auto Login list is empty"}},
      {PersonalAddressBook, {"Personal Address Book Contents", "", "Address book is empty"}},
      {PersonalLists, {"Personal Mailing Lists", "", "Mailing List is empty"}},
      {PublicAddressBook, {"Public Address Book Contents", "", "Address book is empty"}},
      {PublicLists, {"Public Mailing Lists", "", "Mailing List is empty"}},
  };
  // The cases share one PDF path, so each job replaces the page that the case before it left.
  for (const Case& c : cases) EXPECT_EQ(Printed(c.kind), c.lines) << c.kind;
}

TEST_F(NamesReport, LoginsShowWhetherTheirPasswordIsStored) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  NameRecord open = Named(Logins, "ANNA");
  NameRecord kept = Named(Logins, "BORIS");
  // BORIS differs from ANNA only in having a password, and that alone turns the printed state from
  // ON to OFF.
  std::snprintf(kept.password, sizeof kept.password, "%s", "secret");
  ASSERT_EQ(AddName(&open, Logins), 0);
  ASSERT_EQ(AddName(&kept, Logins), 0);
  std::vector<std::string> lines = Printed(Logins);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(Trimmed(lines[2]), "ANNA (Auto Password ON)");
  EXPECT_EQ(Trimmed(lines[3]), "BORIS (Auto Password OFF)");
  EXPECT_EQ(ColumnOf(pdf_, 1, "ANNA"), 5);
}

TEST_F(NamesReport, AddressBookRoutesStartAtColumnThirty) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  NameRecord routed = Named(PersonalAddressBook, "CARLA", "OFFICE:CARLA");
  NameRecord bare = Named(PersonalAddressBook, "DAN");
  ASSERT_EQ(AddName(&routed, PersonalAddressBook), 0);
  ASSERT_EQ(AddName(&bare, PersonalAddressBook), 0);
  std::vector<std::string> lines = Printed(PersonalAddressBook);
  // Heading, blank, column titles, blank and two entries make six lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(ColumnOf(pdf_, 1, "Name"), 5);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(ColumnOf(pdf_, 1, "CARLA"), 5);
  EXPECT_EQ(ColumnOf(pdf_, 1, "OFFICE:CARLA"), 30);
  EXPECT_EQ(Trimmed(lines[5]), "DAN");
}

TEST_F(NamesReport, MailingListsShowTheirMembersWithRoutesAtColumnThirtyThree) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  NameRecord list = Named(PersonalLists, "*TEAM");
  ASSERT_EQ(AddName(&list, PersonalLists), 0);
  NameRecord routed = Named(PersonalLists, "EVA", "HQ:EVA");
  NameRecord bare = Named(PersonalLists, "FRED");
  ASSERT_EQ(AddMember("*TEAM", &routed), 0);
  ASSERT_EQ(AddMember("*TEAM", &bare), 0);
  std::vector<std::string> lines = Printed(PersonalLists);
  // Heading, blank, column titles, blank, the list's name and two members make seven; the blank
  // line printed after the list does not show up in the count.
  ASSERT_EQ(lines.size(), 7u) << testing::PrintToString(lines);
  EXPECT_EQ(ColumnOf(pdf_, 1, "Group"), 0);
  EXPECT_EQ(ColumnOf(pdf_, 1, "User"), 8);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(Trimmed(lines[4]), "*TEAM");
  EXPECT_EQ(ColumnOf(pdf_, 1, "EVA"), 8);
  // Eight blanks of indent and a name field of 25 characters put the route at 33.
  EXPECT_EQ(ColumnOf(pdf_, 1, "HQ:EVA"), 33);
  EXPECT_EQ(Trimmed(lines[6]), "FRED");
}

// The Names menu's Print dialog prints each checked table as its own job, in kind order; a
// table without entries cannot be checked.
TEST_F(NamesReport, ThePrintNamesDialogPrintsTheCheckedTables) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  InstallNameFileDialogs();
  InitMessageFilter(filter_registry, kFilterSlots);
  NameRecord login = Named(Logins, "ANNA");
  NameRecord entry = Named(PersonalAddressBook, "CARLA");
  ASSERT_EQ(AddName(&login, Logins), 0);
  ASSERT_EQ(AddName(&entry, PersonalAddressBook), 0);
  struct Case {
    std::vector<int> boxes;
    const char* heading;  // of the last job, which the PDF holds
  } cases[] = {{{4400}, "Auto Login List"}, {{4400, 4410}, "Personal Address Book Contents"}, {{4420}, nullptr}};
  for (const Case& c : cases) {
    // Without this, the PDF of the case before would pass for this case's output, and the last
    // case expects no file at all.
    fs::remove(pdf_);
    ASSERT_EQ(OpenModelessDialog(7), 1);
    HWND dialog = modeless_dialogs[7].window;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 4420))) << "an empty table";
    // In the last case the box is disabled, so the click marks nothing and closing the dialog
    // starts no job.
    for (int box : c.boxes) hl::Click(GetDlgItem(dialog, box));
    hl::Click(GetDlgItem(dialog, 1));
    hl::RunUntilIdle();
    EXPECT_FALSE(IsWindow(dialog));
    if (c.heading == nullptr) {
      EXPECT_FALSE(fs::exists(pdf_));
    } else {
      std::vector<std::string> lines = PageLines(pdf_, 1);
      ASSERT_FALSE(lines.empty());
      // With two boxes marked the second job overwrites the first, so the later kind's heading is
      // the one found.
      EXPECT_EQ(Trimmed(lines[0]), c.heading);
    }
  }
}

}  // namespace

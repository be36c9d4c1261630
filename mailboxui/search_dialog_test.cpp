/*
 * Drives the search dialog through its own controls and checks the lines of the message list, the
 * values left in list_criteria and the menu items that are enabled. A test writes a mailbox, opens
 * it and calls Search(), or works the boxes itself with OpenSearch(), Click() and Press().
 * list_criteria outlives a dialog, so each opening starts from what the last search or the test
 * left there. The helpers that act on the dialog run the messages until idle, so the expectations
 * after them see the finished state.
 */
#include "mailboxui/search_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailboxui/list_fixture_test.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"

namespace {

class SearchDialog : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    InitMessageFilter(filter_registry, kFilterSlots);
    InstallSearchDialog();
  }
  void TearDown() override {
    // A test that ends with the dialog open, for instance through a failed ASSERT, has it
    // cancelled before the base fixture is torn down.
    if (modeless_dialogs[kSearchDialogIndex].window != 0) Press(IDCANCEL);
    MailboxListFixture::TearDown();
  }
  static HWND OpenSearch() {
    EXPECT_EQ(OpenModelessDialog(kSearchDialogIndex), 1);
    hl::RunUntilIdle();
    return modeless_dialogs[kSearchDialogIndex].window;
  }
  static HWND Item(int id) { return GetDlgItem(modeless_dialogs[kSearchDialogIndex].window, id); }
  static void Type(int id, const std::string& text) {
    // The dialog opens with the criteria in force in its fields, so old text is removed before
    // typing; with an empty `text` the field ends up blank.
    SetWindowText(Item(id), "");
    hl::TypeInto(Item(id), text);
    hl::RunUntilIdle();
  }
  static void Click(int id) {
    hl::Click(Item(id));
    hl::RunUntilIdle();
  }
  static void Press(int id) {
    hl::Click(Item(id));
    hl::RunUntilIdle();
  }
  static bool Marked(int id) { return SendMessage(Item(id), BM_GETCHECK, 0, 0) != 0; }
  // The senders of the message lines, top first.
  static std::vector<std::string> Senders() {
    std::vector<std::string> senders;
    for (const std::string& line : Lines()) {
      // The sender is cut from columns 9 to 27, so a line needs at least 9 + 19 = 28 characters. A
      // sender of 23 letters comes back as its first 19.
      if (line.size() < 28) continue;
      std::string from = line.substr(9, 19);
      // For an all-blank column find_last_not_of gives npos, and npos + 1 is 0, so the whole
      // string is erased.
      from.erase(from.find_last_not_of(' ') + 1);
      senders.push_back(from);
    }
    return senders;
  }
  // Opens the dialog, fills the fields and presses OK.
  static void Search(const std::string& name, const std::string& subject, const std::string& start,
                     const std::string& end) {
    // Sets all four fields, blank ones too, so no text of an earlier search carries over; the
    // boxes stay as the criteria in force mark them.
    OpenSearch();
    Type(IDC_SEARCH_NAME, name);
    Type(IDC_SEARCH_SUBJECT, subject);
    Type(IDC_SEARCH_START, start);
    Type(IDC_SEARCH_END, end);
    Press(IDOK);
  }
};

// Oldest first: two of 1990, three of 1991, one of 2026.
std::vector<TestMessage> Dated() {
  // Dates stand on both sides of two year ends (12-31-1990 and 1-1-1991, 12-31-1991 and 1-1-1992),
  // so a range bound that is off by one day changes the result.
  return {
      {"A90", "Lunch on Friday", 0, 0, 1, MakeMailDate(1990, 12, 31)},
      {"B91", "re: lunch", 0, 0, 1, MakeMailDate(1991, 1, 1)},
      {"SMITH", "Budget", 0, 0, 0, MakeMailDate(1991, 6, 15)},
      {"C91", "Plans", 0, 0, 1, MakeMailDate(1991, 12, 31)},
      {"D92", "Lunch", 0, 0, 0, MakeMailDate(1992, 1, 1)},
      {"E26", "Now", 0, 0, 1, MakeMailDate(2026, 3, 4)},
  };
}

TEST_F(SearchDialog, TextsAndDateRangesSelectTheMatchingMessages) {
  // Texts that fill the whole field match nothing, not even a message holding their start.
  std::vector<TestMessage> messages = Dated();
  // Put first, this oldest message shows last in the list. Its sender has 23 letters and its
  // subject 29 characters; the cases below try each text as it is and with one character more.
  messages.insert(messages.begin(), {"ABCDEFGHIJKLMNOPQRSTUVW", "LUNCH ON FRIDAY AND MORE TEXT", 0, 0, 0,
                                     MakeMailDate(1980, 1, 1)});
  WriteMailbox("OWNER", messages);
  Open("OWNER");
  struct Case {
    const char* name;
    const char* subject;
    const char* start;
    const char* end;
    std::vector<std::string> senders;  // newest first
  };
  // Both bounds belong to the range: 1-1-91 to 12-31-91 keeps B91 of the first day and C91 of the
  // last. A blank field sets no condition, and the year 26 means 2026. Case is ignored in both
  // texts, but a sender must match in full while a subject may match anywhere, as LUNCH does in
  // "re: lunch".
  const std::vector<Case> cases = {
      {"", "", "1-1-91", "12-31-91", {"C91", "SMITH", "B91"}},
      {"", "", "", "", {"E26", "D92", "C91", "SMITH", "B91", "A90", "ABCDEFGHIJKLMNOPQRS"}},
      {"", "", "1-1-92", "", {"E26", "D92"}},
      {"", "", "1-1-90", "1-1-91", {"B91", "A90"}},
      {"", "", "12-31-91", "1-1-91", {}},  // a start after the end
      {"", "", "1-1-26", "12-31-26", {"E26"}},
      {"smith", "", "", "", {"SMITH"}},
      {"SMIT", "", "", "", {}},  // the sender is compared whole
      {"", "LUNCH", "1-1-90", "", {"D92", "B91", "A90"}},
      {"", "LUNCH", "1-1-91", "", {"D92", "B91"}},
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "", "", "", {}},
      {"ABCDEFGHIJKLMNOPQRSTUVW", "", "", "", {"ABCDEFGHIJKLMNOPQRS"}},
      {"", "LUNCH ON FRIDAY AND MORE TEXTS", "", "", {}},
      {"", "lunch on friday and more text", "", "", {"ABCDEFGHIJKLMNOPQRS"}},
  };
  for (const Case& c : cases) {
    Search(c.name, c.subject, c.start, c.end);
    EXPECT_EQ(modeless_dialogs[kSearchDialogIndex].window, 0);
    EXPECT_EQ(Senders(), c.senders) << c.name << "|" << c.subject << "|" << c.start << "|" << c.end;
  }
  EXPECT_TRUE(recording_shell::Reports().empty());
  EXPECT_TRUE(IsWindowEnabled(main_window));
}

TEST_F(SearchDialog, TheMessageItemsFollowTheSelectionOfTheRefilledList) {
  WriteMailbox("OWNER", Dated());
  Open("OWNER");
  SendMessage(mail_list_box, LB_SETSEL, FALSE, -1);  // every line unselected
  // LB_SETSEL sent by a program raises no selection notice, so the menu is brought up to date by
  // hand.
  RefreshMailboxMenu();
  // Without this starting point the items found enabled below could be left over from the opening
  // of the mailbox.
  ASSERT_FALSE(Enabled(1460));
  Search("", "LUNCH", "", "");  // the newest match comes selected
  EXPECT_EQ(Selected(), std::vector<int>{0});
  for (UINT id : {1440u, 1450u, 1460u, 1480u}) EXPECT_TRUE(Enabled(id)) << id;
  Search("NOBODY", "", "", "");
  EXPECT_TRUE(Selected().empty());
  for (UINT id : {1440u, 1450u, 1460u, 1480u}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(SearchDialog, IllegalDatesCloseTheDialogAndKeepTheList) {
  WriteMailbox("OWNER", Dated());
  Open("OWNER");
  for (const char* bad : {"13-01-91", "12-32-91", "1-1-2200", "ab"}) {
    recording_shell::Reset();
    list_criteria = AllMessages();
    Search("", "", bad, "");
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11040}) << bad;
    EXPECT_EQ(modeless_dialogs[kSearchDialogIndex].window, 0);
    EXPECT_EQ(list_criteria.start_date, kMailUnsetEmpty) << bad;
    EXPECT_EQ(Senders().size(), 6u);
  }
  // A valid start stays stored when the end is illegal; the list waits for its next fill.
  recording_shell::Reset();
  Search("", "", "1-1-91", "12-32-91");
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11040});
  EXPECT_EQ(list_criteria.start_date, MakeMailDate(1991, 1, 1));
  EXPECT_EQ(list_criteria.end_date, kMailUnsetEmpty);
  // Had the list been refilled with the stored start date, A90 of 1990 would be gone and five
  // lines left.
  EXPECT_EQ(Senders().size(), 6u);
  FillMailboxList();
  EXPECT_EQ(Senders(), (std::vector<std::string>{"E26", "D92", "C91", "SMITH", "B91"}));
}

TEST_F(SearchDialog, OpensWithTheCriteriaInForce) {
  WriteMailbox("OWNER", Dated());
  Open("OWNER");
  // The criteria are set directly, without a search. Month and day differ, which shows their order
  // in 01-02-26.
  list_criteria.start_date = MakeMailDate(2026, 1, 2);
  std::strcpy(list_criteria.sender, "SMITH");
  std::strcpy(list_criteria.subject, "LUNCH");
  list_criteria.new_only = 1;
  list_criteria.class_test = 1;
  // The class is a value in the low bits, and 2 marks the third-class box alone. class_test is
  // needed beside it because class 0 looks the same as no class at all.
  list_criteria.message_flags = 2 | MSGF_SECURE;
  list_criteria.index_flags = IDXF_ATTACHMENTS;
  const HWND dialog = OpenSearch();
  // The dialog is modeless, yet the main window is disabled while it is open.
  EXPECT_FALSE(IsWindowEnabled(main_window));
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_SEARCH_START)), "01-02-26");
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_SEARCH_END)), "");
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_SEARCH_NAME)), "SMITH");
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, IDC_SEARCH_SUBJECT)), "LUNCH");
  const std::vector<std::pair<int, bool>> boxes = {
      {IDC_SEARCH_NEW, true},       {IDC_SEARCH_ATTACHMENTS, true}, {IDC_SEARCH_SECURITY, true},
      {IDC_SEARCH_CC, false},       {IDC_SEARCH_PRIORITY, false},   {IDC_SEARCH_FIRST_CLASS, false},
      {IDC_SEARCH_FIRST_CLASS + 10, false}, {IDC_SEARCH_THIRD_CLASS, true}};
  for (const auto& [id, marked] : boxes) EXPECT_EQ(Marked(id), marked) << id;
  Press(IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(main_window));
}

TEST_F(SearchDialog, PriorityAndTheClassesExcludeEachOtherAndApplyOnOk) {
  // The four messages pair priority or none with class value 0 or 1, so the Priority box and a
  // class box each keep two of them.
  WriteMailbox("OWNER", {{"P1", "a", MSGF_PRIORITY | 0},
                         {"F1", "b", 0},
                         {"S1", "c", 1},
                         {"PS", "d", MSGF_PRIORITY | 1}});
  Open("OWNER");
  OpenSearch();
  Click(IDC_SEARCH_PRIORITY);
  EXPECT_TRUE(Marked(IDC_SEARCH_PRIORITY));
  EXPECT_EQ(list_criteria.message_flags, 0);  // taken only on OK
  Press(IDOK);
  EXPECT_EQ(list_criteria.class_test, 0);
  EXPECT_EQ(Senders(), (std::vector<std::string>{"PS", "P1"}));

  // The dialog reopens with Priority marked from the last OK, which is what the next click has to
  // clear.
  OpenSearch();
  Click(IDC_SEARCH_FIRST_CLASS);  // clears Priority
  EXPECT_FALSE(Marked(IDC_SEARCH_PRIORITY));
  EXPECT_TRUE(Marked(IDC_SEARCH_FIRST_CLASS));
  Click(IDC_SEARCH_FIRST_CLASS + 10);
  EXPECT_FALSE(Marked(IDC_SEARCH_FIRST_CLASS));
  Press(IDOK);
  EXPECT_EQ(Senders(), (std::vector<std::string>{"PS", "S1"}));

  OpenSearch();
  Click(IDC_SEARCH_FIRST_CLASS + 10);  // a marked box clicked is cleared
  EXPECT_FALSE(Marked(IDC_SEARCH_FIRST_CLASS + 10));
  Press(IDOK);
  EXPECT_EQ(Senders().size(), 4u);
}

TEST_F(SearchDialog, FlagBoxesChangeTheCriteriaAtOnceAndCancelDoesNotRefill) {
  // Each box used here fits exactly one of the two messages: new and security fit NEW, CC and
  // attachments fit OLD.
  WriteMailbox("OWNER", {{"OLD", "a", MSGF_COPY_CC, IDXF_ATTACHMENTS, 0},
                         {"NEW", "b", MSGF_SECURE, 0, 1}});
  Open("OWNER");
  OpenSearch();
  Click(IDC_SEARCH_NEW);
  EXPECT_EQ(list_criteria.new_only, 1);
  Press(IDCANCEL);
  EXPECT_EQ(Senders().size(), 2u);  // Cancel leaves the list
  FillMailboxList();
  EXPECT_EQ(Senders(), std::vector<std::string>{"NEW"});

  // Drops new_only, which would otherwise hide OLD in the rounds below.
  list_criteria = AllMessages();
  for (int box : {IDC_SEARCH_SECURITY, IDC_SEARCH_CC, IDC_SEARCH_ATTACHMENTS}) {
    OpenSearch();
    Click(box);
    Press(IDOK);
    const std::vector<std::string> expected =
        box == IDC_SEARCH_SECURITY ? std::vector<std::string>{"NEW"} : std::vector<std::string>{"OLD"};
    EXPECT_EQ(Senders(), expected) << box;
    // The box is marked again from the criteria, so a second click clears it and the next round
    // starts with no flag set.
    OpenSearch();
    Click(box);  // clicked again: the bit goes
    Press(IDOK);
    EXPECT_EQ(Senders().size(), 2u) << box;
  }
}

// The items that need a selected line follow the refill: its first line is selected, or none.
TEST_F(SearchDialog, TheMenuFollowsTheRefilledList) {
  WriteMailbox("OWNER", Dated());
  Open("OWNER");
  Search("NOBODY", "", "", "");
  EXPECT_TRUE(Senders().empty());
  EXPECT_FALSE(Enabled(1460));
  // This item does not need a selected line, so it stays enabled over an empty list.
  EXPECT_TRUE(Enabled(1430));
  Search("", "", "", "");
  EXPECT_EQ(Selected(), std::vector<int>{0});
  EXPECT_TRUE(Enabled(1460));
}

// Mail that arrives while a search is in force shows at the top, matching or not, until the
// list is filled again.
TEST_F(SearchDialog, MailArrivingDuringASearchShowsUntilTheNextFill) {
  WriteMailbox("OWNER", Dated());
  Open("OWNER");
  Search("smith", "", "", "");
  ASSERT_EQ(Senders(), std::vector<std::string>{"SMITH"});
  WriteMailbox("OWNER", {{"LATE", "Arrived"}});
  char line[kListLineSize];
  FormatListLine(line, "LATE", "Arrived", 6, MakeMailDate(2026, 12, 24), MakeMailTime(9, 5), 0, 0, 1);
  // The line goes into the list without a test against the criteria, which is why LATE shows
  // beside SMITH.
  ASSERT_EQ(InsertMessageLine("OWNER", line), 1);
  EXPECT_EQ(Senders(), (std::vector<std::string>{"LATE", "SMITH"}));
  FillMailboxList();
  EXPECT_EQ(Senders(), std::vector<std::string>{"SMITH"});
}

}  // namespace

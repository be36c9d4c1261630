#include "mailboxui/mailbox_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mailboxui/list_fixture_test.h"

namespace {

std::string Format(const char* from, const char* subject, int index, MailDate date, MailTime time, WORD flags,
                   WORD index_flags, WORD is_new) {
  char line[kListLineSize];
  FormatListLine(line, from, subject, index, date, time, flags, index_flags, is_new);
  return line;
}

TEST(FormatListLine, PutsEveryFieldInItsColumn) {
  const std::string line = Format("SMITH", "Lunch", 42, MakeMailDate(2026, 12, 24), MakeMailTime(14, 5), 0x0001,
                                  0, 1);
  EXPECT_EQ(line.size(), 87u);
  EXPECT_EQ(line.substr(0, 9), "2---N    ");
  EXPECT_EQ(line.substr(9, 5), "SMITH");
  EXPECT_EQ(line.substr(28, 5), "Lunch");
  EXPECT_EQ(line.substr(59, 8), "12-24-26");
  EXPECT_EQ(line.substr(68, 6), " 2:05p");
  EXPECT_EQ(line.substr(74, 11), std::string(11, ' '));
  EXPECT_EQ(line.substr(85), "42");
}

TEST(FormatListLine, MarksAndLongTexts) {
  struct Case {
    WORD flags, index_flags, is_new;
    const char* marks;
  };
  const Case cases[] = {
      {0x0000, 0, 0, "1----"},
      {0x0003, 0, 0, "4----"},                        // class 3, which no dialog offers
      {0x0022, 0, 0, "!----"},                        // priority wins over the class
      {MSGF_SECURE, 0, 0, "1S---"},
      {MSGF_COPY_CC, 0, 0, "1-C--"},
      {MSGF_COPY_CC | MSGF_COPY_BCC, 0, 0, "1-B--"},  // B wins
      {0, IDXF_ATTACHMENTS, 1, "1--AN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format("A", "B", 0, kMailUnset, kMailUnset, c.flags, c.index_flags, c.is_new).substr(0, 5), c.marks)
        << c.flags;
  }
  // A 23-character sender shows 19 characters, also after a short subject; unset date and time
  // leave blanks; a 29-character subject ends at column 56.
  const std::string line =
      Format("ABCDEFGHIJKLMNOPQRSTUVW", "Hi", 7, kMailUnset, kMailUnset, 0, 0, 0);
  EXPECT_EQ(line.substr(9, 19), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(line.substr(28, 57), "Hi" + std::string(55, ' '));
  EXPECT_EQ(line.substr(85), "7");
  const std::string subject = Format("A", "12345678901234567890123456789", 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(subject.substr(28, 31), "12345678901234567890123456789  ");
}

class MailboxList : public MailboxListFixture {};

TEST_F(MailboxList, EmptyMailboxShowsOnlyTheBlankLine) {
  WriteMailbox("BOB", {});
  Open("BOB");
  EXPECT_EQ(Lines(), std::vector<std::string>{" "});
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(ListLineCount(), 0);
  for (UINT id : {1410u, 1420u, 1430u}) EXPECT_TRUE(Enabled(id)) << id;
  for (UINT id : {1440u, 1450u, 1460u, 1480u}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo - BOB");
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(MailboxList, FillShowsNewestFirstWithTheFirstSelected) {
  WriteMailbox("BOB", {{"ANN", "first"}, {"CAROL", "second", 0, 0, 0}, {"DAVE", "third"}});
  Open("BOB");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(9, 4), "DAVE");
  EXPECT_EQ(lines[1].substr(0, 5), "1----");
  EXPECT_EQ(lines[2].substr(9, 3), "ANN");
  EXPECT_EQ(lines[3], " ");
  EXPECT_EQ(LineMessageIndex(0), 2);
  EXPECT_EQ(LineMessageIndex(2), 0);
  EXPECT_EQ(LineMessageIndex(-1), 0);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  EXPECT_TRUE(Enabled(1440));

  CloseCurrentMailbox();
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo");
  EXPECT_FALSE(IsWindowVisible(mail_list_box));
  EXPECT_EQ(list_mailbox, nullptr);
  for (UINT id : {1410u, 1440u}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(MailboxList, MissingOrDamagedMailboxShowsAnEmptyListAndChangesNothing) {
  Open("BO");  // no such mailbox: quietly empty, and nothing is created
  EXPECT_EQ(Lines(), std::vector<std::string>{" "});
  EXPECT_EQ(hl::TextOf(main_window), "Corvel Talvo - BO");
  EXPECT_TRUE(recording_shell::Reports().empty());
  EXPECT_FALSE(std::filesystem::exists(Host("BO0")));
  CloseCurrentMailbox();

  // A count beyond the file's end, and a wrong format mark: each shown once, the file as it was.
  WriteMailbox("BOB", {{"ANN", "first"}});
  const std::filesystem::path index = Host("BOB0/MAILBOX.IDX");
  for (const auto& [at, byte] : {std::pair{100, 9}, std::pair{98, 7}}) {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.put(static_cast<char>(byte));
    file.close();
    const auto before = std::filesystem::file_size(index);
    recording_shell::Reset();
    Open("BOB");
    EXPECT_EQ(Lines(), std::vector<std::string>{" "}) << at;
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-10000}) << at;
    CloseCurrentMailbox();
    EXPECT_EQ(std::filesystem::file_size(index), before);
  }
}

TEST_F(MailboxList, AFullMailboxShowsEveryMessage) {
  WriteEntriesOnly("BIG", 32768);  // entry indexes 0 to 32,767, as many as an index takes
  Open("BIG");
  EXPECT_EQ(ListLineCount(), 32768);
  EXPECT_EQ(LineMessageIndex(0), 32767);
  EXPECT_EQ(LineMessageIndex(32767), 0);
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(MailboxList, SingleSelectedLineNeedsExactlyOne) {
  WriteMailbox("BOB", {{"ANN"}, {"CAROL"}});
  Open("BOB");
  EXPECT_EQ(SingleSelectedLine(), 0);
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 1);
  EXPECT_EQ(SingleSelectedLine(), -11000);
  SendMessage(mail_list_box, LB_SETSEL, FALSE, -1);
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 2);  // the blank line never counts
  EXPECT_EQ(SingleSelectedLine(), -11001);
  ViewSelectedMessage();
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11001});
}

TEST_F(MailboxList, MarkLineReadChangesTheMarkInPlace) {
  WriteMailbox("BOB", {{"ANN"}, {"CAROL"}, {"DAVE"}});
  Open("BOB");
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 1);  // lines 0 and 1 selected
  MarkLineRead("OTHER", 1);
  MarkLineRead("BOB", 1);
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines[0][4], 'N');
  EXPECT_EQ(lines[1].substr(0, 5), "1----");
  EXPECT_EQ(lines[1].substr(9, 5), "CAROL");
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));

  // Viewing in a list of new messages only keeps the mark until the next fill.
  list_criteria.new_only = 1;
  NoteMessageRead("BOB", 0);
  EXPECT_EQ(Lines()[2][4], 'N');
  list_criteria.new_only = 0;
  NoteMessageRead("BOB", 0);
  EXPECT_EQ(Lines()[2][4], '-');
}

TEST_F(MailboxList, InsertedAndRemovedLinesKeepTheirIndexes) {
  WriteMailbox("BOB", {{"ANN"}, {"CAROL"}, {"DAVE"}});
  Open("BOB");
  char line[kListLineSize];
  FormatListLine(line, "EVE", "new", 3, kMailUnset, kMailUnset, 0, 0, 1);
  EXPECT_EQ(InsertMessageLine("ALICE", line), 0);
  EXPECT_EQ(ListLineCount(), 3);
  EXPECT_EQ(InsertMessageLine("BOB", line), 1);
  EXPECT_EQ(Lines()[0], line);
  EXPECT_EQ(ListLineCount(), 4);

  SendMessage(mail_list_box, LB_DELETESTRING, 1, 0);  // a deletion removes by position
  EXPECT_EQ(LineMessageIndex(0), 3);
  EXPECT_EQ(LineMessageIndex(1), 1);
  EXPECT_EQ(LineMessageIndex(2), 0);
  EXPECT_EQ(list_state.message_index, 0);
}

// The first message of an empty list takes the caret and the selection, as a fill would give
// them; a list that has lines keeps its selection where it was.
TEST_F(MailboxList, TheFirstArrivalInAnEmptyListTakesCaretAndSelection) {
  WriteMailbox("BOB", {});
  Open("BOB");
  char line[kListLineSize];
  FormatListLine(line, "EVE", "new", 0, kMailUnset, kMailUnset, 0, 0, 1);
  ASSERT_EQ(InsertMessageLine("BOB", line), 1);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  EXPECT_EQ(SendMessage(mail_list_box, LB_GETCARETINDEX, 0, 0), 0);
  EXPECT_TRUE(Enabled(1440));

  FormatListLine(line, "ANN", "next", 1, kMailUnset, kMailUnset, 0, 0, 1);
  ASSERT_EQ(InsertMessageLine("BOB", line), 1);
  EXPECT_EQ(Selected(), std::vector<int>{1}) << "the new line is not selected; EVE's stays";
}

TEST_F(MailboxList, LayoutFollowsTheWindowAndTheLineCount) {
  WriteMailbox("BOB", {{"ANN"}, {"CAROL"}});
  Open("BOB");
  RECT place;
  GetWindowRect(mail_list_box, &place);
  RECT client;
  GetClientRect(main_window, &client);
  EXPECT_EQ(place.bottom - place.top, 3 * 16);  // three lines, the blank one included
  EXPECT_EQ(place.right - place.left, client.right - 5);

  ResizeMailboxList(640, 60);  // too short: the available height and a scroll bar
  GetWindowRect(mail_list_box, &place);
  EXPECT_EQ(place.bottom - place.top, 60 - 16 - 3);
  EXPECT_EQ(place.right - place.left, 635);
}

TEST_F(MailboxList, NotificationsRefreshTheMenuAndDoubleClickViews) {
  static int viewed = -1;
  const MessageViewer previous = InstallMessageViewer([](const char*, int line) { viewed = line; });
  WriteMailbox("BOB", {{"ANN"}, {"CAROL"}});
  Open("BOB");
  // The list's own notifications come through a window procedure that forwards them, as the
  // main window's does.
  SetWindowLong(main_window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND, UINT message, WPARAM id, LPARAM l) {
    if (message == WM_COMMAND && id == 3000) MailboxListNotification(HIWORD(static_cast<uint32_t>(l)));
    return LRESULT{0};
  }));
  ASSERT_EQ(Selected(), std::vector<int>{0});
  hl::ClickListLine(mail_list_box, 0, true);  // the line selected on opening opens and stays selected
  hl::RunUntilIdle();
  EXPECT_EQ(viewed, 0);
  EXPECT_EQ(Selected(), std::vector<int>{0});
  hl::ClickListLine(mail_list_box, 0);  // a click toggles a line: none is left selected
  hl::RunUntilIdle();
  EXPECT_TRUE(Selected().empty());
  EXPECT_FALSE(Enabled(1460));
  hl::ClickListLine(mail_list_box, 2);  // the blank line does not count
  hl::RunUntilIdle();
  EXPECT_FALSE(Enabled(1460));
  hl::ClickListLine(mail_list_box, 1, true);
  hl::RunUntilIdle();
  EXPECT_TRUE(Enabled(1460));
  EXPECT_EQ(viewed, 1);
  InstallMessageViewer(previous);
}

}  // namespace

/*
 * Prints a small mailbox list to a PDF and reads the page's text back. PrintMailboxList takes no
 * arguments, so the fixture sets the globals it reads: the main window, a real list box and the
 * mailbox name. The list box is destroyed and the window globals are set to 0 before the base
 * fixture is torn down.
 */
#include "print/mailbox_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mailboxui/mailbox_list.h"
#include "print/print_fixture_test.h"

namespace {

using namespace print_testing;

class MailboxReport : public PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    main_window = owner_;
    mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL, 0, 0, 300, 200, owner_,
                                 3000, instance, nullptr);
    std::strcpy(current_mailbox_name, "SMITH");
  }
  void TearDown() override {
    DestroyWindow(mail_list_box);
    main_window = mail_list_box = 0;
    PrintFixture::TearDown();
  }
  void AddLine(const char* from, const char* subject, int entry_index) {
    char line[kListLineSize];
    FormatListLine(line, from, subject, entry_index, MailDate{}, MailTime{}, 0, 0, 1);
    int count = static_cast<int>(SendMessage(mail_list_box, LB_GETCOUNT, 0, 0));
    // Inserts before the closing blank line, as the last item: with the blank and ANNA present the
    // count is 2, so BORIS goes in at index 1.
    SendMessage(mail_list_box, LB_INSERTSTRING, count > 0 ? count - 1 : 0, reinterpret_cast<LPARAM>(line));
  }
};

TEST_F(MailboxReport, EveryLineSelectedOrNotAndNoMore) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  SendMessage(mail_list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(" "));  // the closing blank line
  AddLine("ANNA", "Lunch", 4107);
  AddLine("BORIS", "Minutes", 4108);
  AddLine("CARLA", "Budget", 4109);
  SendMessage(mail_list_box, LB_SETSEL, TRUE, 1);
  // The list box holds four items, but the closing blank line is not counted.
  ASSERT_EQ(ListLineCount(), 3);
  PrintMailboxList();
  std::vector<std::string> lines = PageLines(pdf_, 1);
  ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
  EXPECT_EQ(Trimmed(lines[0]), "Mailbox list for SMITH");
  EXPECT_EQ(lines[1], "");
  const char* senders[] = {"ANNA", "BORIS", "CARLA"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(lines[2 + i].find(senders[i]), std::string::npos) << lines[2 + i];
    // The three entry indexes, 4107 to 4109, all begin with "410", so one search covers them.
    EXPECT_EQ(lines[2 + i].find("410"), std::string::npos) << "the entry index is not printed: " << lines[2 + i];
  }
  EXPECT_EQ(PageCount(pdf_), 1);
}

}  // namespace

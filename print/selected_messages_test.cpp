/*
 * Prints a selection from a mailbox list to a PDF and checks both the pages and the calls to the
 * marker. The fixture adds a printer device to the mailbox list fixture and installs a marker that
 * notes its arguments. The test stores messages, opens the mailbox, selects lines, prints, and
 * compares the PDF's text and the noted calls with the expected order.
 */
#include "print/selected_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/message_writer.h"
#include "mailbox/message_text.h"
#include "mailboxui/list_fixture_test.h"
#include "platform/kernel/profile.h"
#include "print/message_report.h"
#include "print/print_fixture_test.h"

namespace {

// Shared by the whole program, so SetUp empties it before each test.
std::vector<std::string> marked;
void RecordMarked(const char* mailbox_name, int entry_index, const MessageRecord* record) {
  marked.push_back(std::string(mailbox_name) + "/" + std::to_string(entry_index) + "/" + record->subject);
}

class SelectedMessages : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    pdf_ = drives_.c() / "OUT.PDF";
    win_ini_ = drives_.c() / "WIN.INI";
    setenv("TALVO_WININI", win_ini_.c_str(), 1);
    WritePrivateProfileString("windows", "device", ("Talvo PDF,PDF,FILE:" + pdf_.string()).c_str(), win_ini_.c_str());
    ForgetPrinterDevice();
    marked.clear();
    InstallPrintedMessageMarker(RecordMarked);
  }
  void TearDown() override {
    // The marker is a global of the code under test and would otherwise still be installed for
    // later tests.
    InstallPrintedMessageMarker(nullptr);
    MailboxListFixture::TearDown();
  }
  // Stores whole messages, oldest first; "Secured" is enciphered with a password.
  static void StoreMessages(const char* owner, const std::vector<const char*>& subjects) {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    for (const char* subject : subjects) {
      MessageRecord sent;
      InitMessageRecord(&sent);
      std::strcpy(sent.to_name, owner);
      std::strcpy(sent.from_name, "BOB");
      std::strcpy(sent.subject, subject);
      if (std::strcmp(subject, "Secured") == 0) {
        std::strcpy(sent.password, "PW");
        sent.cipher_mode = CIPHER_MODE_CHAINED;
        sent.flags |= MSGF_SECURE;
      }
      // Prepared anew for each message, since the mode and password differ between them.
      PrepareCipher(sent.cipher_mode, sent.password, &writing_cipher);
      // AddMessage opens the way for the message text, so it precedes the stream; the index record
      // is made from the sent record before that is released.
      ASSERT_GE(AddMessage(slot), 0);
      ASSERT_EQ(WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &sent, 0, 0), 0);
      IndexRecord index_record{};
      MakeIndexRecord(sent, &index_record);
      index_record.is_new = 1;
      ASSERT_EQ(WriteIndexRecord(slot, index_record), 0);
      CloseMessageFile(slot);
      ReleaseMessageRecord(&sent);
    }
    MailboxClose(slot, false);
  }

  std::filesystem::path pdf_, win_ini_;
};

// A message that cannot be read (here: its password is not given) is skipped and not marked.
TEST_F(SelectedMessages, EachSelectedMessageOnANewPageInListOrder) {
  if (!print_testing::HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  StoreMessages("ALICE", {"Oldest", "Unselected", "Secured", "Middle", "Newest"});
  Open("ALICE");
  ASSERT_EQ(ListLineCount(), 5);
  for (int line : {0, 1, 2, 4}) SendMessage(mail_list_box, LB_SETSEL, TRUE, line);
  PrintSelectedMessages();
  // Four messages are selected, but "Secured" yields no page, not even a blank one.
  ASSERT_EQ(print_testing::PageCount(pdf_), 3);
  const char* expected[] = {"Newest", "Middle", "Oldest"};
  for (int page = 1; page <= 3; ++page) {
    std::vector<std::string> lines = print_testing::PageLines(pdf_, page);
    std::string all;
    for (const std::string& line : lines) all += print_testing::Trimmed(line) + "\n";
    EXPECT_EQ(all.rfind("Mail Message\n", 0), 0u) << all;
    EXPECT_NE(all.find(std::string("Subject: ") + expected[page - 1]), std::string::npos) << all;
  }
  // The numbers are entry indexes, not list lines; entry 2 is missing because its read failed.
  EXPECT_EQ(marked, (std::vector<std::string>{"ALICE/4/Newest", "ALICE/3/Middle", "ALICE/0/Oldest"}));
  EXPECT_TRUE(IsWindowEnabled(main_window));
}

}  // namespace

#include "mailboxui/delete_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/message_writer.h"
#include "mailbox/receipt.h"
#include "mailboxui/list_fixture_test.h"
#include "shell/errors.h"

namespace {

struct SentReceipt {
  std::string to, subject, body;
};
std::vector<SentReceipt> sent_receipts;
int question_answer = 1;

int RecordReceipt(MessageRecord* receipt) {
  std::string body;
  if (receipt->body != 0) {
    body.assign(static_cast<const char*>(GlobalLock(receipt->body)), receipt->body_length);
    GlobalUnlock(receipt->body);
  }
  std::string to;
  if (receipt->to_list != 0) {
    to = static_cast<const char*>(GlobalLock(receipt->to_list));
    GlobalUnlock(receipt->to_list);
  }
  sent_receipts.push_back({to, receipt->subject, body});
  return 0;
}

// Records reports as the recording shell does, and answers the delete question.
ErrorReporter recorder = nullptr;
int AnswerQuestion(HWND owner, int code, const char* extra) {
  recorder(owner, code, extra);
  return code == -11027 ? question_answer : 0;
}

class DeleteMessages : public MailboxListFixture {
 protected:
  void SetUp() override {
    MailboxListFixture::SetUp();
    sent_receipts.clear();
    question_answer = 1;
    recorder = InstallErrorReporter(AnswerQuestion);
    previous_delivery_ = InstallReceiptDelivery(RecordReceipt);
    warn_delete = FALSE;
  }
  void TearDown() override {
    InstallReceiptDelivery(previous_delivery_);
    InstallErrorReporter(recorder);
    warn_delete = TRUE;
    MailboxListFixture::TearDown();
  }
  // Stores whole messages (as delivery does), oldest first.
  static void StoreMessages(const char* owner, const std::vector<TestMessage>& messages) {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    for (const TestMessage& message : messages) {
      MessageRecord record;
      InitMessageRecord(&record);
      std::strcpy(record.from_name, message.from);
      std::strcpy(record.to_name, owner);
      std::strcpy(record.subject, message.subject);
      record.flags = message.flags;
      ASSERT_GE(AddMessage(slot), 0);
      PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
      ASSERT_EQ(WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &record,
                                          MakeMailTime(9, 5), MakeMailDate(2026, 12, 24)),
                0);
      IndexRecord index_record{};
      MakeIndexRecord(record, &index_record);
      index_record.is_new = message.is_new;
      ASSERT_EQ(WriteIndexRecord(slot, index_record), 0);
      ReleaseMessageRecord(&record);
    }
    MailboxClose(slot, false);
  }
  static void SelectLines(const std::vector<int>& lines) {
    SendMessage(mail_list_box, LB_SETSEL, FALSE, -1);
    for (int line : lines) SendMessage(mail_list_box, LB_SETSEL, TRUE, line);
  }
  static std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const std::string& line : Lines()) {
      if (line.size() < 59) continue;
      std::string subject = line.substr(28, 31);
      subject.erase(subject.find_last_not_of(' ') + 1);
      subjects.push_back(subject);
    }
    return subjects;
  }

  ReceiptDelivery previous_delivery_ = nullptr;
};

std::vector<TestMessage> Ten() {
  static const char* const subjects[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
  std::vector<TestMessage> messages;
  for (const char* subject : subjects) messages.push_back({"SMITH", subject});
  return messages;
}

TEST_F(DeleteMessages, ExactlyTheSelectedLinesGoAndTheOthersKeepTheirSelection) {
  WriteMailbox("OWNER", Ten());
  Open("OWNER");
  // Lines, newest first: m9 ... m0. Select m8, m5, m4 and m0.
  SelectLines({1, 4, 5, 9});
  DeleteSelectedMessages();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"m9", "m7", "m6", "m3", "m2", "m1"}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(recording_shell::Reports().empty());

  // The index holds them until the mailbox is closed; a refill shows the same.
  FillMailboxList();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"m9", "m7", "m6", "m3", "m2", "m1"}));
}

TEST_F(DeleteMessages, TheQuestionGuardsTheDeletion) {
  WriteMailbox("OWNER", Ten());
  Open("OWNER");
  warn_delete = TRUE;
  question_answer = 2;
  SelectLines({0});
  DeleteSelectedMessages();
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11027});
  EXPECT_EQ(Subjects().size(), 10u);
  question_answer = 1;
  DeleteSelectedMessages();
  EXPECT_EQ(Subjects().size(), 9u);
  EXPECT_EQ(OpenMailboxSlots(), 1);  // the list's slot, its index closed again
}

TEST_F(DeleteMessages, ACertifiedMessageDeletedUnreadSendsOneReceipt) {
  StoreMessages("OWNER", {{"BOB", "Unread", MSGF_CERTIFIED, 0, 1},
                          {"BOB", "Read", MSGF_CERTIFIED, 0, 0},
                          {"BOB", "Plain", 0, 0, 1}});
  Open("OWNER");
  SelectLines({0, 1, 2});
  DeleteSelectedMessages();
  ASSERT_EQ(sent_receipts.size(), 1u);
  EXPECT_EQ(sent_receipts[0].to, "BOB");
  EXPECT_EQ(sent_receipts[0].subject, "Rcpt: Unread");
  EXPECT_EQ(sent_receipts[0].body.rfind(kDeletedPreface, 0), 0u) << sent_receipts[0].body;
  EXPECT_EQ(Subjects(), std::vector<std::string>{});
}

// Delivery to one's own mailbox: the receipt is stored into it and its line put at the top.
int StoreReceiptInOwnMailbox(MessageRecord* receipt) {
  RecordReceipt(receipt);
  MailboxSlot* slot = OpenMailbox("OWNER", "C:\\MAIL", false);
  if (slot == nullptr) return -1;
  const int entry = AddMessage(slot);
  IndexRecord record{};
  std::strcpy(record.from_name, "OWNER");
  std::memcpy(record.subject, receipt->subject, sizeof record.subject);
  record.is_new = 1;
  if (entry < 0 || WriteMessageBytes(slot, "r", 1) != 1 || WriteIndexRecord(slot, record) != 0) {
    MailboxClose(slot, false);
    return -1;
  }
  MailboxClose(slot, false);
  char line[kListLineSize];
  FormatListLine(line, record.from_name, record.subject, entry, 0, 0, 0, 0, 1);
  InsertMessageLine("OWNER", line);
  return 0;
}

TEST_F(DeleteMessages, ACertifiedMessageToOneselfPutsTheReceiptInTheListAndTheRightLinesGo) {
  InstallReceiptDelivery(StoreReceiptInOwnMailbox);
  StoreMessages("OWNER", {{"A", "keep0"}, {"OWNER", "Mine", MSGF_CERTIFIED, 0, 1}, {"B", "gone"}, {"C", "keep1"}});
  Open("OWNER");
  // keep1, gone, Mine, keep0: Mine and gone are selected.
  SelectLines({1, 2});
  DeleteSelectedMessages();
  ASSERT_EQ(sent_receipts.size(), 1u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Rcpt: Mine", "keep1", "keep0"}));
  FillMailboxList();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Rcpt: Mine", "keep1", "keep0"}));
}

TEST_F(DeleteMessages, EverythingDeletedLeavesOnlyTheHeaderOnClose) {
  WriteMailbox("OWNER", Ten());
  Open("OWNER");
  SelectLines({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  DeleteSelectedMessages();
  EXPECT_TRUE(Subjects().empty());
  ReleaseListMailbox();
  EXPECT_EQ(std::filesystem::file_size(Host("OWNER0/MAILBOX.IDX")), 104u);
}

}  // namespace

#include "mailboxui/delete_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "compose/outgoing_message.h"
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
  // Stores whole messages (as delivery does), oldest first; enciphered under `password` unless
  // it is empty.
  static void StoreMessages(const char* owner, const std::vector<TestMessage>& messages, const char* password = "") {
    MailboxSlot* slot = OpenMailbox(owner, "C:\\MAIL", true);
    ASSERT_NE(slot, nullptr);
    for (const TestMessage& message : messages) {
      MessageRecord record;
      InitMessageRecord(&record);
      std::strcpy(record.from_name, message.from);
      std::strcpy(record.to_name, owner);
      std::strcpy(record.subject, message.subject);
      record.flags = message.flags;
      ASSERT_EQ(SetMessageBody(&record, "The text", 8), 0);
      if (password[0] != '\0') {
        std::strcpy(record.password, password);
        record.cipher_mode = CIPHER_MODE_CHAINED;
      }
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

  // The message file of the entry, as another client sees the mailbox.
  std::filesystem::path MessageFile(int entry_index) const {
    MailboxSlot* slot = OpenMailbox("OWNER", "C:\\MAIL", false);
    IndexEntry entry{};
    EXPECT_EQ(ReadIndexEntry(slot, static_cast<DWORD>(entry_index), &entry), 0);
    MailboxClose(slot, false);
    return Host(std::string("OWNER0/") + entry.file_name);
  }
  // Another client deletes the entries, then closes the mailbox with or without compaction.
  static void DeleteElsewhere(const std::vector<int>& entries, bool compact) {
    MailboxSlot* slot = OpenMailbox("OWNER", "C:\\MAIL", false);
    ASSERT_NE(slot, nullptr);
    for (int entry : entries) ASSERT_EQ(DeleteMessage(slot, static_cast<int16_t>(entry)), 0);
    MailboxClose(slot, compact);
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
  // The shorter list is painted: its lines show on the screen, the deleted ones do not.
  hl::RunUntilIdle();
  const std::string screen = hl::ScreenText();
  for (const char* shown : {" m9 ", " m7 ", " m1 "}) EXPECT_NE(screen.find(shown), std::string::npos) << shown;
  for (const char* gone : {" m8 ", " m0 "}) EXPECT_EQ(screen.find(gone), std::string::npos) << gone;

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

// A message that cannot be read (its password not given or wrong) still tells its sender, and
// the deletion goes on.
TEST_F(DeleteMessages, AnUnreadCertifiedMessageThatCannotBeReadStillSendsItsReceipt) {
  struct Case {
    const char* answer;
    std::vector<int> reported;
  };
  for (const Case& c : {Case{"", {}}, Case{"WRONG", {-11002}}}) {
    recording_shell::Reset();
    sent_receipts.clear();
    StoreMessages("OWNER", {{"BOB", "Secret", MSGF_CERTIFIED | MSGF_SECURE, 0, 1}, {"ANN", "Other"}}, "PASSWORD");
    Open("OWNER");
    recording_shell::QueueAnswer(c.answer);
    SelectLines({0, 1});
    DeleteSelectedMessages();
    EXPECT_EQ(recording_shell::Prompts().size(), 1u) << c.answer;
    EXPECT_EQ(recording_shell::ReportedCodes(), c.reported) << c.answer;
    ASSERT_EQ(sent_receipts.size(), 1u) << c.answer;
    EXPECT_EQ(sent_receipts[0].to, "BOB");
    EXPECT_EQ(sent_receipts[0].subject, "Rcpt: Secret");
    EXPECT_EQ(sent_receipts[0].body.rfind(kDeletedPreface, 0), 0u) << sent_receipts[0].body;
    EXPECT_EQ(sent_receipts[0].body.find("The text"), std::string::npos) << "the enciphered text went out";
    EXPECT_TRUE(Subjects().empty()) << c.answer;
  }
}

TEST_F(DeleteMessages, AMessageFileAlreadyGoneIsReportedOnceWithItsNameAndItsEntryDeleted) {
  StoreMessages("OWNER", {{"BOB", "Certified", MSGF_CERTIFIED, 0, 1}, {"ANN", "Plain"}, {"CAT", "Keep"}});
  Open("OWNER");
  const std::filesystem::path certified = MessageFile(0);
  const std::filesystem::path plain = MessageFile(1);
  ASSERT_TRUE(std::filesystem::remove(certified));
  ASSERT_TRUE(std::filesystem::remove(plain));
  SelectLines({1, 2});
  DeleteSelectedMessages();
  const std::vector<FileErrorReport>& reports = ReportedErrors::reports();
  ASSERT_EQ(reports.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    EXPECT_EQ(reports[n].code, FERR_NOT_FOUND);
    const std::string name = (n == 0 ? plain : certified).filename().string();
    EXPECT_NE(reports[n].name.find(name), std::string::npos) << reports[n].name << " lacks " << name;
  }
  // The sender of the certified one is told of what its index record says.
  ASSERT_EQ(sent_receipts.size(), 1u);
  EXPECT_EQ(sent_receipts[0].to, "BOB");
  EXPECT_EQ(sent_receipts[0].subject, "Rcpt: Certified");
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Keep"});
  FillMailboxList();
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Keep"});
}

// Another client compacted the index since the list was filled: a line whose entry now holds
// another message, or no longer exists, is not deleted; the others are, and the list is
// refilled.
TEST_F(DeleteMessages, StaleLinesAreLeftAndTheListRefilled) {
  WriteMailbox("OWNER", Ten());
  Open("OWNER");
  DeleteElsewhere({9, 5}, true);  // m9 and m5: m6, m7, m8 move to entries 5, 6, 7
  SelectLines({1, 3, 7});         // m8 (entry 8, beyond the count), m6 (entry 6, now m7), m2
  DeleteSelectedMessages();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"m8", "m7", "m6", "m4", "m3", "m1", "m0"}));
  EXPECT_TRUE(ReportedErrors::reports().empty());
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(DeleteMessages, AMessageAnotherClientDeletedGoesQuietly) {
  StoreMessages("OWNER", {{"BOB", "Certified", MSGF_CERTIFIED, 0, 1}, {"ANN", "Keep"}});
  Open("OWNER");
  DeleteElsewhere({0}, false);  // its receipt is that client's to send
  SelectLines({1});
  DeleteSelectedMessages();
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Keep"});
  EXPECT_TRUE(sent_receipts.empty());
  EXPECT_TRUE(ReportedErrors::reports().empty());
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
  auto header = [] {
    MailboxSlot* slot = OpenMailbox("OWNER", "C:\\MAIL", false);
    IndexHeader read{};
    EXPECT_EQ(ReadIndexHeader(slot, &read), 0);
    MailboxClose(slot, false);
    return read;
  };
  const IndexHeader before = header();
  SelectLines({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  DeleteSelectedMessages();
  EXPECT_TRUE(Subjects().empty());
  ReleaseListMailbox();
  EXPECT_EQ(std::filesystem::file_size(Host("OWNER0/MAILBOX.IDX")), 104u);
  const IndexHeader after = header();
  EXPECT_EQ(after.count, 0u);
  EXPECT_STREQ(after.last_name, before.last_name);  // new messages do not take old names again
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("OWNER0")), {}), 1) << "a message file is left";
}

}  // namespace

/*
 * Tests SendReceipt by installing RecordDelivery in place of a real delivery and examining what it
 * was handed. The fixture sets up a certified message from ALICE to BOB, with BOB's mailbox as the
 * current one, and each test changes only what it is about. RecordDelivery copies the receipt into
 * `sent` and returns `delivery_result`; both are globals because the delivery is a plain function
 * pointer and can carry no state. Tests that send more than once clear `sent` before each round,
 * so the count they check is for that round alone.
 */
#include "mailbox/receipt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "compose/delivery_log.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/message_stream.h"
#include "mailbox/message_text.h"
#include "mailbox/message_writer.h"
#include "mailbox/stream_fixture_test.h"
#include "platform/kernel/memory.h"
#include "compose/outgoing_message.h"
#include "shell/block_memory.h"
#include "shell/testing/recording_shell.h"

namespace {

using namespace stream_fixture;

HGLOBAL Text(const std::string& text) { return NewTextBlock(text.c_str()); }

std::string TextOf(HGLOBAL block) {
  if (block == 0) return "<none>";
  const auto* text = static_cast<const char*>(LockBlock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

// What a delivery was handed, taken while the receipt still exists.
struct Sent {
  std::string to_list, from_name, subject, password, body;
  WORD cipher_mode, flags, body_length, keep_copy;
  Bytes stream;  // the receipt as delivery would write it
};
std::vector<Sent> sent;
int delivery_result = 0;

// Everything is copied out here because SendReceipt discards the receipt as soon as the delivery
// returns.
int RecordDelivery(MessageRecord* receipt) {
  Sent s{TextOf(receipt->to_list), receipt->from_name, receipt->subject, receipt->password, TextOf(receipt->body),
         receipt->cipher_mode, receipt->flags, receipt->body_length, receipt->keep_copy, {}};
  // The cipher is set from the receipt's own mode and password before writing, so the stream can
  // later be opened with that password.
  PrepareCipher(receipt->cipher_mode, receipt->password, &writing_cipher);
  MemoryFile file;
  WriteMessageStreamRecords(file.Channel(), receipt, receipt->time, receipt->date);
  s.stream = file.Contents();
  sent.push_back(s);
  // Leaves an entry in the log, so that a count of 0 after SendReceipt proves the log was emptied.
  AddLogEntry("HUB: Delivery ended.", SEVERITY_PROGRESS);
  return delivery_result;
}

class Receipt : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    ASSERT_EQ(InitDeliveryLog(), 0);
    sent.clear();
    delivery_result = 0;
    // The delivery found here is put back in TearDown, including after a test that installs none.
    previous_ = InstallReceiptDelivery(RecordDelivery);
    std::strcpy(current_mailbox_name, "BOB");
    InitMessageRecord(&message_);
    std::strcpy(message_.to_name, "BOB");
    std::strcpy(message_.from_name, "ALICE");
    std::strcpy(message_.subject, "lunch");
    message_.date = MakeMailDate(1991, 12, 30);
    message_.time = MakeMailTime(13, 45);
    message_.flags = MSGF_CERTIFIED;
    message_.sender_text = Text("HUB:ALICE");
    message_.body = Text("See you at noon.");
  }
  void TearDown() override {
    // Ends any allocation failure still pending, so it cannot reach the cleanup or the next test.
    platform::memory::FailNextAllocations(0);
    InstallReceiptDelivery(previous_);
    ReleaseMessageRecord(&message_);
    ClearDeliveryLog();
    current_mailbox_name[0] = '\0';
  }
  // The expected text comes from the same BuildMessageText that SendReceipt uses, so the
  // comparison checks the preface and that the text is carried whole, not how the text is laid
  // out.
  std::string MessageTextOf() {
    HGLOBAL text = BuildMessageText(&message_);
    std::string out = TextOf(text);
    FreeBlock(&text);
    return out;
  }
  MessageRecord message_;
  ReceiptDelivery previous_ = nullptr;
};

TEST_F(Receipt, ReadAndDeletedReceiptsCarryTheMessageBehindTheirPreface) {
  const std::string text = MessageTextOf();
  for (WORD read : {RECEIPT_READ, RECEIPT_DELETED}) {
    sent.clear();
    EXPECT_EQ(SendReceipt(&message_, read), 0);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    const std::string preface = read == RECEIPT_READ ? "The following message has been read:\r\n\r\n"
                                                     : "The following message has been deleted without being read:\r\n\r\n";
    EXPECT_EQ(s.body, preface + text);
    EXPECT_EQ(s.body_length, s.body.size());
    EXPECT_EQ(s.to_list, "HUB:ALICE");
    EXPECT_EQ(s.from_name, "BOB");
    EXPECT_EQ(s.subject, "Rcpt: lunch");
    EXPECT_EQ(s.flags, 1);  // second class, not certified itself
    EXPECT_EQ(s.cipher_mode, 0);
    EXPECT_EQ(s.keep_copy, 0);
  }
  EXPECT_EQ(delivery_log.count, 0);  // emptied after the delivery
}

TEST_F(Receipt, SubjectIsCutToTwentyNineCharacters) {
  struct Case {
    std::string subject, receipt;
  };
  // The prefix takes 6 of the 29 characters and leaves 23 for the subject. The 23-character
  // subject just fits; those of 25 and 29 lose their last 2 and 6.
  const Case cases[] = {
      {"", "Rcpt: "},
      {"12345678901234567890123", "Rcpt: 12345678901234567890123"},
      {"1234567890123456789012345", "Rcpt: 12345678901234567890123"},
      {"12345678901234567890123456789", "Rcpt: 12345678901234567890123"},
  };
  for (const Case& c : cases) {
    sent.clear();
    std::strcpy(message_.subject, c.subject.c_str());
    ASSERT_EQ(SendReceipt(&message_, RECEIPT_READ), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, c.receipt) << c.subject;
  }
}

TEST_F(Receipt, WhoGetsOne) {
  struct Case {
    const char* what;
    WORD flags;
    const char* sender_text;  // nullptr: the stream had no B record
    const char* from_name;
    const char* to;           // nullptr: nothing sent
    // Cases that leave this out act as BOB; only the last one empties it.
    const char* acting = "BOB";  // current_mailbox_name
  };
  const Case cases[] = {
      {"not certified", 0, "HUB:ALICE", "ALICE", nullptr},
      {"certified", MSGF_CERTIFIED | MSGF_PRIORITY, "HUB:ALICE", "ALICE", "HUB:ALICE"},
      {"no B record: the sender's name", MSGF_CERTIFIED, nullptr, "ALICE", "ALICE"},
      {"an empty B record: the sender's name", MSGF_CERTIFIED, "", "ALICE", "ALICE"},
      {"nobody to answer", MSGF_CERTIFIED, nullptr, "", nullptr},
      {"no mailbox shown: nobody to send it as", MSGF_CERTIFIED, "HUB:ALICE", "ALICE", nullptr, ""},
  };
  for (const Case& c : cases) {
    sent.clear();
    // The block from the previous case is released before this case sets its own, or sets none.
    FreeBlock(&message_.sender_text);
    if (c.sender_text != nullptr) message_.sender_text = Text(c.sender_text);
    std::strcpy(message_.from_name, c.from_name);
    message_.flags = c.flags;
    std::strcpy(current_mailbox_name, c.acting);
    EXPECT_EQ(SendReceipt(&message_, RECEIPT_READ), 0) << c.what;
    ASSERT_EQ(sent.size(), c.to == nullptr ? 0u : 1u) << c.what;
    if (c.to != nullptr) {
      EXPECT_EQ(sent[0].to_list, c.to) << c.what;
      // The priority flag in the second case must not carry over into the receipt either.
      EXPECT_EQ(sent[0].flags, 1) << c.what;
    }
  }
  // Having nobody to answer, or nobody to answer as, is a normal outcome and must not raise an
  // error box.
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(Receipt, SecuredMessageGetsASecuredReceiptUnderTheSamePassword) {
  // The extra 0x0002 bit is there to show that, of the message's flags, only MSGF_SECURE is passed
  // on.
  message_.flags = MSGF_CERTIFIED | MSGF_SECURE | 0x0002;
  std::strcpy(message_.password, "LUNCH");
  message_.cipher_mode = 1;
  ASSERT_EQ(SendReceipt(&message_, RECEIPT_READ), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].flags, 1 | MSGF_SECURE);
  EXPECT_EQ(sent[0].password, "LUNCH");
  EXPECT_EQ(sent[0].cipher_mode, 1);
  const auto records = Parse(sent[0].stream);
  EXPECT_EQ(Tags(records), "HDAME");

  // The receipt opens with the message's password and no other.
  for (const char* answer : {"WRONG", "lunch"}) {
    // Queued before the read, which takes it as the password typed at the prompt. "lunch" opens a
    // receipt secured with "LUNCH", so the case of the answer does not matter.
    recording_shell::QueueAnswer(answer);
    MemoryFile file(sent[0].stream, true);
    MessageRecord read;
    const int result = ReadMessageStream(file.Channel(), &read);
    if (std::string(answer) == "WRONG") {
      EXPECT_EQ(result, -11002);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(TextOf(read.body), sent[0].body);
    }
    ReleaseMessageRecord(&read);
  }
}

// A failing delivery's code must come back unchanged, and the log is emptied even then.
TEST_F(Receipt, TheDeliveryResultComesBack) {
  delivery_result = -11017;
  EXPECT_EQ(SendReceipt(&message_, RECEIPT_READ), -11017);
  EXPECT_EQ(delivery_log.count, 0);
}

TEST_F(Receipt, WithoutDeliveryTheReceiptIsBuiltAndNothingIsSent) {
  InstallReceiptDelivery(nullptr);
  AddLogEntry("earlier", SEVERITY_FAILURE);
  // Counted after the log entry is added, so whatever that entry holds is already in the figure
  // and only a block left behind by SendReceipt can change it.
  const size_t live = platform::memory::LiveBlockCount();
  EXPECT_EQ(SendReceipt(&message_, RECEIPT_READ), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(delivery_log.count, 1);  // nothing was delivered, so the log is not touched
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);
}

// Each round lets 0, 1 or 2 allocations succeed and fails the next one, so every allocation in
// SendReceipt fails once. Adding an allocation there shifts these counts, and the list has to grow
// with it.
TEST_F(Receipt, NoMemoryIsReportedAndNothingIsSent) {
  // The allocations: the To text, the message text, the preface's growth.
  for (int successes : {0, 1, 2}) {
    sent.clear();
    recording_shell::Reset();
    const size_t live = platform::memory::LiveBlockCount();
    platform::memory::FailAllocationsAfter(successes, 1);
    EXPECT_EQ(SendReceipt(&message_, RECEIPT_READ), -500) << successes;
    platform::memory::FailNextAllocations(0);
    EXPECT_TRUE(sent.empty()) << successes;
    // Exactly one report is expected: a second -500 would mean the same failure was shown twice.
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500}) << successes;
    // Shows that what was allocated before the failure, such as the To text when the message text
    // fails, has been freed again.
    EXPECT_EQ(platform::memory::LiveBlockCount(), live) << successes;
  }
}

TEST_F(Receipt, ALongMessageIsCutToWhatTheBodyCanCarry) {
  FreeBlock(&message_.body);
  // 70000 characters exceed the limit of 65534 even before the preface is added.
  message_.body = Text(std::string(70000, 'x'));
  ASSERT_EQ(SendReceipt(&message_, RECEIPT_READ), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body_length, 0xFFFE);
  EXPECT_EQ(sent[0].body.size(), 0xFFFEu);
  const auto records = Parse(sent[0].stream);
  for (const ParsedRecord& record : records) {
    if (record.tag == 'M') {
      // The record is one byte longer than the body: 0xFFFE + 1 = 0xFFFF, the largest value 16
      // bits can hold.
      EXPECT_EQ(record.length, 0xFFFFu);
    }
  }
}

}  // namespace

/*
 * Checks how the setters fill an outgoing message's record and what the message stream then
 * contains. Tests change flags, password, body or recipient texts in a MessageRecord; Written()
 * then prepares the cipher from that record, writes the stream into a memory file and parses it
 * back into tagged records. The global defaults are zeroed before and after each test because
 * ApplyMessageDefaults takes its values from them. The text blocks belong to the record, so a
 * filled record has to be released at the end.
 */
#include "compose/outgoing_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "config/settings.h"
#include "mailbox/message_writer.h"
#include "mailbox/stream_fixture_test.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"
#include "shell/testing/recording_shell.h"

namespace {

using namespace stream_fixture;

// The length is bounded by the block size, so a block without a terminating NUL can be read too.
std::string TextOf(HGLOBAL block) {
  const auto* text = static_cast<const char*>(LockBlock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  UnlockBlock(block);
  return out;
}

class OutgoingMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    InitMessageRecord(&record_);
    message_defaults = 0;
    keep_copy = 0;
  }
  void TearDown() override {
    // A failure still armed when an assertion ends a test early would otherwise hit the
    // allocations of the next test.
    platform::memory::FailNextAllocations(0);
    ReleaseMessageRecord(&record_);
    message_defaults = 0;
    keep_copy = 0;
  }
  // The records of the stream written from the record, as delivery writes it.
  std::vector<ParsedRecord> Written() {
    // The writing cipher is a global set from the record's mode and password, so it has to be
    // prepared after the last SetMessagePassword and before the stream is written.
    PrepareCipher(record_.cipher_mode, record_.password, &writing_cipher);
    MemoryFile file;
    EXPECT_EQ(WriteMessageStreamRecords(file.Channel(), &record_, MakeMailTime(9, 5), MakeMailDate(1991, 12, 30)), 0);
    return Parse(file.Contents());
  }
  // Returns the first record with the tag, or null. The pointer leads into the caller's vector, so
  // that vector has to outlive it.
  static const ParsedRecord* Find(const std::vector<ParsedRecord>& records, char tag) {
    for (const ParsedRecord& record : records)
      if (record.tag == tag) return &record;
    return nullptr;
  }
  MessageRecord record_;
};

// The steps run on one record and build on each other, so every expected value also proves which
// bits the step left alone.
TEST_F(OutgoingMessage, OptionButtonsSetClassPriorityAndOptions) {
  struct Step {
    const char* what;
    void (*apply)(MessageRecord*);
    WORD flags;
  };
  // The class is a number in the low bits: 0 for 1st, 1 for 2nd, 2 for 3rd. Priority takes the
  // place of a class, so setting it drops the 0x0001 of a fresh record, and choosing class 2 drops
  // priority again. Certified, bulk and the copy kind are separate bits that survive a change of
  // class.
  const Step steps[] = {
      {"fresh", [](MessageRecord*) {}, 0x0001},
      {"priority", [](MessageRecord* r) { SetMessagePriority(r); }, MSGF_PRIORITY},
      {"3rd class clears priority", [](MessageRecord* r) { SetMessageClass(r, 2); }, 0x0002},
      {"certified", [](MessageRecord* r) { SetMessageFlag(r, MSGF_CERTIFIED, true); }, 0x0002 | MSGF_CERTIFIED},
      {"bulk", [](MessageRecord* r) { SetMessageFlag(r, MSGF_BULK, true); }, 0x0002 | MSGF_CERTIFIED | MSGF_BULK},
      {"1st class keeps options", [](MessageRecord* r) { SetMessageClass(r, 0); }, MSGF_CERTIFIED | MSGF_BULK},
      {"certified off", [](MessageRecord* r) { SetMessageFlag(r, MSGF_CERTIFIED, false); }, MSGF_BULK},
      {"BCC copy", [](MessageRecord* r) { SetCopyKind(r, COPY_KIND_BCC); }, MSGF_BULK | MSGF_COPY_BCC},
      {"CC copy replaces it", [](MessageRecord* r) { SetCopyKind(r, COPY_KIND_CC); }, MSGF_BULK | MSGF_COPY_CC},
      {"2nd class keeps the copy kind", [](MessageRecord* r) { SetMessageClass(r, 1); },
       0x0001 | MSGF_BULK | MSGF_COPY_CC},
      {"To copy", [](MessageRecord* r) { SetCopyKind(r, COPY_KIND_TO); }, 0x0001 | MSGF_BULK},
  };
  for (const Step& step : steps) {
    step.apply(&record_);
    EXPECT_EQ(record_.flags, step.flags) << step.what;
  }
  // "To" is the absence of both copy bits, as the last step shows, so reading the kind back is
  // tried with BCC, which does have a bit.
  SetCopyKind(&record_, COPY_KIND_BCC);
  EXPECT_EQ(CopyKindOf(&record_), COPY_KIND_BCC);
}

TEST_F(OutgoingMessage, DefaultsTakeClassAndOptionsButNeverBulkOrCopyKind) {
  // Bulk and the BCC bit are put into the defaults on purpose; they have to be filtered out while
  // the class and the other options pass.
  message_defaults = 0x0002 | MSGF_CERTIFIED | MSGF_SECURE | MSGF_PRIORITY | MSGF_BULK | MSGF_COPY_BCC;
  EXPECT_EQ(DefaultMessageFlags(), 0x0002 | MSGF_CERTIFIED | MSGF_SECURE | MSGF_PRIORITY);

  // Applying the defaults replaces the flags and does not merge them: the bulk and CC bits set
  // here are gone afterwards.
  record_.flags = MSGF_BULK | MSGF_COPY_CC;
  ApplyMessageDefaults(&record_);
  EXPECT_EQ(record_.flags, DefaultMessageFlags());
  EXPECT_EQ(record_.keep_copy, 0);
  // The copy setting is taken over at the moment of the call, so a changed global shows only after
  // the defaults are applied again.
  keep_copy = 1;
  ApplyMessageDefaults(&record_);
  EXPECT_EQ(record_.keep_copy, 1);
}

TEST_F(OutgoingMessage, PasswordTurnsTheCipherAndTheMarkOnAndOff) {
  struct Case {
    const char* answer;
    const char* kept;
    WORD cipher_mode;
    bool secure;
  };
  // The order matters: the empty answer comes last, when the record is already secured, and so
  // shows that it switches off both the cipher mode and the mark.
  const Case cases[] = {
      {"secret", "SECRET", 1, true},
      {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOP", 1, true},  // cut to 16
      {"", "", 0, false},
  };
  for (const Case& c : cases) {
    SetMessagePassword(&record_, c.answer);
    EXPECT_STREQ(record_.password, c.kept) << c.answer;
    EXPECT_EQ(record_.cipher_mode, c.cipher_mode) << c.answer;
    EXPECT_EQ((record_.flags & MSGF_SECURE) != 0, c.secure) << c.answer;
  }
}

TEST_F(OutgoingMessage, WithoutPasswordNothingIsEnciphered) {
  ASSERT_EQ(SetMessageBody(&record_, "hello", 5), 0);
  const auto records = Written();
  EXPECT_EQ(Tags(records), "HME");
  // Bit 0x80 in a record's flags marks an enciphered body. No record may carry it here, and no A
  // record appears among the tags.
  for (const ParsedRecord& record : records) EXPECT_EQ(record.flags & 0x80, 0) << record.tag;
}

// The secure mark and the cipher are independent. The default sets only the flag in the header;
// without a password the stream has no A record and the body stays readable.
TEST_F(OutgoingMessage, SecuredByTheDefaultAloneTravelsInClearWithTheMark) {
  message_defaults = MSGF_SECURE;
  ApplyMessageDefaults(&record_);
  ASSERT_EQ(SetMessageBody(&record_, "hello", 5), 0);
  const auto records = Written();
  EXPECT_EQ(Tags(records), "HME");
  const ParsedRecord* header = Find(records, 'H');
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(DecodeHeaderBody(header->body.data()).flags & MSGF_SECURE, MSGF_SECURE);
  const ParsedRecord* body = Find(records, 'M');
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->flags, 0);
  EXPECT_EQ(std::string(body->body.begin(), body->body.begin() + 5), "hello");
}

// With a password an A record comes between header and body, and the M record has its 0x80 bit
// set. The A record itself has flags 1, without that bit.
TEST_F(OutgoingMessage, APasswordEnciphersTheBodyBehindAnARecord) {
  SetMessagePassword(&record_, "lunch");
  ASSERT_EQ(SetMessageBody(&record_, "hello", 5), 0);
  const auto records = Written();
  EXPECT_EQ(Tags(records), "HAME");
  EXPECT_EQ(Find(records, 'A')->flags, 1);
  EXPECT_EQ(Find(records, 'M')->flags, 0x80);
  EXPECT_NE(std::string(Find(records, 'M')->body.begin(), Find(records, 'M')->body.begin() + 5), "hello");
}

// body_length counts the text and one zero byte, and the block and the M record hold one zero
// more. An empty text gives length 1 and two bytes; "abc" gives length 4 and five bytes.
TEST_F(OutgoingMessage, BodyCarriesTwoZeroBytes) {
  ASSERT_EQ(SetMessageBody(&record_, "", 0), 0);
  EXPECT_EQ(record_.body_length, 1);
  EXPECT_EQ(GlobalSize(record_.body), 2u);
  const auto empty = Written();
  ASSERT_NE(Find(empty, 'M'), nullptr);
  EXPECT_EQ(Find(empty, 'M')->body, (Bytes{0, 0}));

  // Setting a body again replaces the earlier one, so the stream holds only the new text.
  ASSERT_EQ(SetMessageBody(&record_, "abc", 3), 0);
  EXPECT_EQ(record_.body_length, 4);
  const auto three = Written();
  ASSERT_NE(Find(three, 'M'), nullptr);
  EXPECT_EQ(Find(three, 'M')->body, (Bytes{'a', 'b', 'c', 0, 0}));
}

TEST_F(OutgoingMessage, TextsAreCopiedWithTheirEndAndFailuresKeepTheOld) {
  ASSERT_EQ(SetRecordText(&record_.to_list, "ALICE"), 0);
  const HGLOBAL old = record_.to_list;
  // With the next allocation failing, the call has to return -500 before it touches the field:
  // both the handle and the text behind it are compared.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(SetRecordText(&record_.to_list, "BOB"), -500);
  EXPECT_EQ(record_.to_list, old);
  EXPECT_EQ(TextOf(record_.to_list), "ALICE");
  // The earlier failure is used up, so it is armed again. No body was set before, which is why the
  // field has to stay 0.
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(SetMessageBody(&record_, "abc", 3), -500);
  EXPECT_EQ(record_.body, HGLOBAL{0});

  // A text block that lost its NUL (a damaged stream) is copied up to its end, NUL added.
  HGLOBAL unended = AllocBlock(3);
  // Exactly three bytes fill the block, leaving no room for a NUL; the copy therefore has to be
  // one byte larger, four in all.
  std::memcpy(LockBlock(unended), "XYZ", 3);
  UnlockBlock(unended);
  HGLOBAL copy = CopyTextBlock(unended);
  EXPECT_EQ(GlobalSize(copy), 4u);
  EXPECT_EQ(TextOf(copy), "XYZ");
  EXPECT_EQ(CopyTextBlock(0), HGLOBAL{0});
  FreeBlock(&unended);
  FreeBlock(&copy);
}

// Works on the global composed_record instead of the fixture's record, so the test initialises and
// releases it itself.
TEST_F(OutgoingMessage, NestedCompositionGetsItsOwnRecordAndGivesTheOldBack) {
  InitMessageRecord(&composed_record);
  std::strcpy(composed_record.subject, "outer");
  ASSERT_EQ(SetRecordText(&composed_record.to_list, "ALICE"), 0);
  // Counted while the outer record already owns its "ALICE" block, so the same number is expected
  // once the inner composition is over.
  const size_t live = platform::memory::LiveBlockCount();

  MessageRecord saved;
  // The outer contents move into `saved`, and the global starts again as a fresh record: empty
  // subject, no recipients, flags 1.
  SetAsideComposedRecord(&saved);
  EXPECT_STREQ(composed_record.subject, "");
  EXPECT_EQ(composed_record.to_list, HGLOBAL{0});
  EXPECT_EQ(composed_record.flags, 1);
  ASSERT_EQ(SetRecordText(&composed_record.to_list, "BOB"), 0);
  // Restoring has to release what the inner composition allocated before the outer handles are put
  // back; otherwise the "BOB" block would leave the count one too high.
  RestoreComposedRecord(&saved);

  EXPECT_STREQ(composed_record.subject, "outer");
  EXPECT_EQ(TextOf(composed_record.to_list), "ALICE");
  EXPECT_EQ(platform::memory::LiveBlockCount(), live);  // the inner record's block is gone
  ReleaseMessageRecord(&composed_record);
}

}  // namespace

/*
 * Checks the stream reader and copier by building streams in memory and comparing the filled
 * record, the prompts, the reported codes and the copied bytes with what is expected. The tests
 * share one record: the fixture's Read plays a stream into it from a file or a mailbox, and the
 * copy fixture derives from the same class, so both kinds get its leak check. Each read
 * initialises the record anew, so a test that reads more than once must release the record in
 * between. Cut or oversized streams are expected to give 0 with whatever arrived, and only an
 * optional flag tells of the damage.
 */
#include "mailbox/message_stream.h"

#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "shell/testing/recording_shell.h"
#include "mailbox/stream_fixture_test.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"
#include "shell/prompt.h"

namespace {

using namespace stream_fixture;

std::string TextOf(HGLOBAL block) {
  if (block == 0) return "<none>";
  const auto* text = static_cast<const char*>(GlobalLock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  GlobalUnlock(block);
  return out;
}

// Holds the record under test and the number of live blocks from before it was set up. Whatever a
// test leaves in the record is released at the end, so a count that differs then means a block the
// record no longer refers to.
class ReadStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    // Counted before any block of the test exists; TearDown compares with this number after the
    // release.
    blocks_before_ = platform::memory::LiveBlockCount();
    InitMessageRecord(&record_);
  }
  // The release must come before the count, or the blocks the record still rightly owns would be
  // taken for leaks.
  void TearDown() override {
    ReleaseMessageRecord(&record_);
    platform::memory::FailNextAllocations(0);
    EXPECT_EQ(platform::memory::LiveBlockCount(), blocks_before_) << "a block was leaked";
  }
  // Reads the stream from a file, or as the only message of CAROL's mailbox.
  int Read(const StreamBytes& stream, WORD kind = CHANNEL_FILE, bool* damaged = nullptr) {
    // Any kind other than CHANNEL_MAILBOX is read through the memory file's own channel; the value
    // of `kind` is not passed on.
    if (kind != CHANNEL_MAILBOX) {
      MemoryFile file(stream.bytes);
      return ReadMessageStream(file.Channel(), &record_, damaged);
    }
    platform::dos::ScratchDrives drives;
    std::filesystem::create_directories(drives.c() / "MAIL");
    MailboxSlot* slot = OpenMailbox("CAROL", "C:\\MAIL\\", true);
    EXPECT_NE(slot, nullptr);
    // A helper that returns int cannot use ASSERT_NE, which returns no value, so a failed open is
    // noted above and left by hand here.
    if (slot == nullptr) return -1;
    EXPECT_EQ(AddMessage(slot), 0);
    // The length is passed as a WORD, so a stream read through the mailbox must stay below 65536
    // bytes; a longer one would be cut by the cast and fail the comparison.
    EXPECT_EQ(WriteMessageBytes(slot, stream.bytes.data(), static_cast<WORD>(stream.bytes.size())),
              static_cast<int>(stream.bytes.size()));
    EXPECT_EQ(WriteIndexRecord(slot, IndexRecord{}), 0);
    // Selecting comes after the message and its index record are written and before the read,
    // because the reader works on the slot's current message and copies its index into the
    // attachment entries.
    EXPECT_EQ(SelectMessage(slot, 0), 0);
    const int result = ReadMessageStream(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &record_, damaged);
    MailboxClose(slot, false);
    return result;
  }

  MessageRecord record_;
  size_t blocks_before_ = 0;
};

TEST_F(ReadStreamTest, FillsTheRecordFromEveryRecordKind) {
  StreamBytes stream;
  stream.Record('H', HeaderBody("Lunch", "BOB", "ALICE", 0x0C050000u, MakeMailDate(1991, 12, 30), 0x0029))
      .Text('D', "BOB, HUB:DAVE")
      .Text('C', "EVE")
      .Text('I', "MALLORY")
      .Text('T', "trail line")
      .Text('B', "HUB:ALICE")
      .Text('M', "Hello, Bob.")
      .End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_STREQ(record_.to_name, "BOB");
  EXPECT_STREQ(record_.from_name, "ALICE");
  EXPECT_STREQ(record_.subject, "Lunch");
  EXPECT_EQ(record_.time, 0x0C050000u);
  EXPECT_EQ(record_.date, MakeMailDate(1991, 12, 30));
  EXPECT_EQ(record_.flags, 0x0029);
  EXPECT_EQ(TextOf(record_.to_list), "BOB, HUB:DAVE");
  EXPECT_EQ(TextOf(record_.cc_list), "EVE");
  EXPECT_EQ(TextOf(record_.bcc_list), "MALLORY");
  EXPECT_EQ(TextOf(record_.trail), "trail line");
  EXPECT_EQ(TextOf(record_.sender_text), "HUB:ALICE");
  EXPECT_EQ(TextOf(record_.body), "Hello, Bob.");
  // The M record's length counts the closing NUL: 12 bytes on the stream give a body length of 11.
  EXPECT_EQ(record_.body_length, 11);
  EXPECT_EQ(record_.recipients, 0);
  // The reader allocates the attachments block before the first record, so it exists even when no
  // P record follows and the count is 0.
  EXPECT_NE(record_.attachments, 0);
  EXPECT_EQ(record_.attachment_count, 0);
  EXPECT_EQ(record_.cipher_mode, 0);
  EXPECT_TRUE(recording_shell::Prompts().empty());
}

// R stands before H here, yet its name wins, because the addressee is taken from the recipients
// text only after the whole stream is read. The name ends at a colon or a quote and is cut to 23
// characters: the 26 letters A to Z end at W. An empty R text still overrides BOB with an empty
// name.
TEST_F(ReadStreamTest, RecipientsNameTheAddresseeOverTheHeader) {
  const struct {
    const char* recipients;
    const char* to_name;
  } cases[] = {
      {"HUB:A", "HUB"},
      {"CAROL\"remote\"", "CAROL"},
      {"DAVE", "DAVE"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ:X", "ABCDEFGHIJKLMNOPQRSTUVW"},
      {"", ""},
  };
  for (const auto& c : cases) {
    StreamBytes stream;
    stream.Text('R', c.recipients).Record('H', HeaderBody("s", "BOB", "ALICE", 0, 0, 1)).End();
    ASSERT_EQ(Read(stream), 0);
    EXPECT_STREQ(record_.to_name, c.to_name) << c.recipients;
    EXPECT_EQ(TextOf(record_.recipients), c.recipients);
    ReleaseMessageRecord(&record_);
  }
}

// Only an H record sets these fields, so what is seen here are the values the record was
// initialised with.
TEST_F(ReadStreamTest, WithoutHeaderNamesStayEmptyAndFlagsOne) {
  StreamBytes stream;
  stream.Text('M', "body only").End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_STREQ(record_.to_name, "");
  EXPECT_STREQ(record_.from_name, "");
  EXPECT_STREQ(record_.subject, "");
  EXPECT_EQ(record_.flags, 1);
}

TEST_F(ReadStreamTest, LongHeaderIsReadAndItsExcessSkipped) {
  Bytes long_header = HeaderBody("Subject", "BOB", "ALICE", 1, 2, 0x0103);
  // The body is ten bytes longer than the decoder takes. The reader must skip those ten, or the
  // next header would be read out of the x bytes and the D record lost.
  long_header.resize(kHeaderBodySize + 10, 'x');
  StreamBytes stream;
  stream.Record('H', long_header).Text('D', "after").End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_STREQ(record_.subject, "Subject");
  EXPECT_EQ(record_.flags, 0x0103);
  EXPECT_EQ(TextOf(record_.to_list), "after");
}

// Tags are case-sensitive, so 'm' must not fill the body. O has no case of its own in the reader
// and is skipped like an unknown tag, which leaves the object fields at zero; the empty 'x' record
// covers a skip of no bytes.
TEST_F(ReadStreamTest, UnknownLowerCaseAndObjectRecordsAreSkippedByLength) {
  Bytes object(kObjectDescriptorSize + 5, 'o');
  StreamBytes stream;
  stream.Text('m', "lower case m").Text('Z', "unknown").Record('O', object).Record('x', {}).Text('M', "real").End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_EQ(TextOf(record_.body), "real");
  EXPECT_EQ(record_.object_count, 0);
  EXPECT_EQ(record_.objects, 0);
}

TEST_F(ReadStreamTest, NothingAfterTheEndRecordIsRead) {
  StreamBytes stream;
  stream.Text('M', "first").End().Text('D', "after the end");
  ASSERT_EQ(Read(stream), 0);
  EXPECT_EQ(record_.to_list, 0);
}

// The reader frees the block in the field before it stores the new one; a plain overwrite would
// lose the first block.
TEST_F(ReadStreamTest, LaterRecordOfTheSameTagReplacesTheEarlier) {
  StreamBytes stream;
  stream.Text('D', "first").Text('D', "second").Text('M', "one").Text('M', "three").End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_EQ(TextOf(record_.to_list), "second");
  EXPECT_EQ(TextOf(record_.body), "three");
  // TearDown checks that the first blocks were freed.
}

TEST_F(ReadStreamTest, AttachmentsOfAMailboxMessageRememberWhereTheyLie) {
  Bytes first = AttachmentDescriptor("REPORT.TXT", 3);
  first.insert(first.end(), {'a', 'b', 'c'});
  Bytes second = AttachmentDescriptor("A-VERY-LONG-NAME.DOC", 0);
  StreamBytes stream;
  stream.Record('H', HeaderBody("s", "BOB", "ALICE", 0, 0, 1));
  // An entry remembers where the P record's header starts, not its body, so the offset is the
  // stream's size just before the record is appended.
  const DWORD first_offset = static_cast<DWORD>(stream.bytes.size());
  stream.Record('P', first);
  const DWORD second_offset = static_cast<DWORD>(stream.bytes.size());
  stream.Record('P', second).End();

  for (WORD kind : {CHANNEL_MAILBOX, CHANNEL_FILE}) {
    ASSERT_EQ(Read(stream, kind), 0);
    ASSERT_EQ(record_.attachment_count, 2);
    // The first P record makes room for four entries; the exact size for two shows that the spare
    // room was cut off at the end.
    ASSERT_EQ(GlobalSize(record_.attachments), 2 * sizeof(AttachmentEntry));
    const auto* entries = static_cast<const AttachmentEntry*>(GlobalLock(record_.attachments));
    EXPECT_STREQ(entries[0].name, "REPORT.TXT");
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_STREQ(entries[1].name, "A-VERY-LONG-N");  // 13 characters fit the entry
    if (kind == CHANNEL_MAILBOX) {
      EXPECT_EQ(entries[0].stored, 1);
      EXPECT_STREQ(entries[0].in_mailbox.mailbox_name, "CAROL");
      EXPECT_EQ(entries[0].in_mailbox.message_index, 0);
      EXPECT_EQ(entries[0].in_mailbox.record_offset, first_offset);
      EXPECT_EQ(entries[1].in_mailbox.record_offset, second_offset);
    } else {
      // Only a mailbox channel has a slot to point back to; for a file the entry keeps the zero it
      // was cleared to.
      EXPECT_EQ(entries[0].stored, 0);
    }
    GlobalUnlock(record_.attachments);
    ReleaseMessageRecord(&record_);
  }
}

// An enciphered stream as the sender's client writes it for password "Secret".
StreamBytes EncipheredStream(const char* password) {
  CipherState writer;
  // Mode 1 must equal the flags byte of the A record below, since the reader prepares its cipher
  // with that byte and the typed password.
  PrepareCipher(1, password, &writer);
  Bytes check(4);
  // The A body is this check value; the reader accepts a password only if it leads to the same
  // number.
  bytes::PutU32(check.data(), writer.check_value);
  const std::string text = "secret text";
  Bytes body(text.begin(), text.end());
  // The NUL is enciphered with the text. Without it the deciphered body would have no end mark and
  // would count as damaged.
  body.push_back(0);
  // The reader restarts its chain before each record's body, so the writer must do the same before
  // M and again before P, or the second body would not decipher.
  RestartCipherChain(&writer);
  EncipherBytes(&writer, body.data(), body.data(), body.size());
  Bytes attachment = AttachmentDescriptor("KEY.BIN", 2);
  attachment.insert(attachment.end(), {'k', '!'});
  RestartCipherChain(&writer);
  EncipherBytes(&writer, attachment.data(), attachment.data(), attachment.size());
  StreamBytes stream;
  stream.Record('H', HeaderBody("s", "BOB", "ALICE", 0, 0, MSGF_SECURE | 1))
      .Record('A', check, 1)
      .Record('M', body, STREAMF_ENCIPHERED)
      .Record('P', attachment, STREAMF_ENCIPHERED)
      .End();
  return stream;
}

TEST_F(ReadStreamTest, RightPasswordInAnyCaseDeciphers) {
  recording_shell::QueueAnswer("sECRET");
  // Starts as true, so the false expected below must have been written by the reader.
  bool damaged = true;
  ASSERT_EQ(Read(EncipheredStream("Secret"), CHANNEL_FILE, &damaged), 0);
  EXPECT_FALSE(damaged) << "the body's NUL is looked for once it is deciphered";
  ASSERT_EQ(recording_shell::Prompts().size(), 1u);
  EXPECT_EQ(recording_shell::Prompts()[0].text, "Enter password:");
  EXPECT_EQ(recording_shell::Prompts()[0].options, PROMPT_HIDDEN | 16);
  EXPECT_EQ(record_.cipher_mode, 1);
  // Case does not matter for the key, but the record keeps the password as it was typed.
  EXPECT_STREQ(record_.password, "sECRET");
  EXPECT_EQ(TextOf(record_.body), "secret text");
  ASSERT_EQ(record_.attachment_count, 1);
  const auto* entry = static_cast<const AttachmentEntry*>(GlobalLock(record_.attachments));
  EXPECT_STREQ(entry->name, "KEY.BIN");
  EXPECT_EQ(entry->size, 2u);
  GlobalUnlock(record_.attachments);
  EXPECT_TRUE(recording_shell::ReportedCodes().empty());
}

TEST_F(ReadStreamTest, WrongPasswordIsReportedAndAnEmptyOneIsNot) {
  recording_shell::QueueAnswer("guess");
  EXPECT_EQ(Read(EncipheredStream("Secret")), -11002);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11002});
  // The password and the mode enter the record only after the check value matches, so a refused
  // answer leaves both unset.
  EXPECT_STREQ(record_.password, "");
  EXPECT_EQ(record_.cipher_mode, 0);
  ReleaseMessageRecord(&record_);

  recording_shell::Reset();
  EXPECT_EQ(Read(EncipheredStream("Secret")), -11002);  // the queue answers ""
  EXPECT_EQ(recording_shell::Prompts().size(), 1u);
  EXPECT_TRUE(recording_shell::ReportedCodes().empty());
}

TEST_F(ReadStreamTest, LengthsClaimingMoreThanTheDataHoldAreBounded) {
  // Each record claims up to 4 GB but the file ends after a few bytes: the read stands as a
  // short stream and no block is larger than what arrived (plus its guard NUL).
  for (char tag : {'M', 'D', 'R', 'T', 'H', 'P', 'A', 'Q'}) {
    // The lengths aim at different widths: adding 1 to 0xFFFFFFFF wraps in 32 bits, 0x80000000 is
    // negative as a signed number, and 70000 cut to 16 bits would be 4464.
    for (uint32_t claimed : {0xFFFFFFFFu, 0x80000000u, 70000u}) {
      StreamBytes stream;
      stream.Raw(Header(tag, 0, claimed)).Raw({'a', 'b', 'c'});
      // Only the A record asks for it; for the other tags the answer stays queued until the reset
      // at the end of the round.
      recording_shell::QueueAnswer("x");
      const int result = Read(stream);
      EXPECT_TRUE(result == 0 || (tag == 'A' && result == -11002)) << tag << " " << result;
      for (HGLOBAL block : {record_.body, record_.to_list, record_.recipients, record_.trail}) {
        // Three bytes arrive and one guard NUL follows, so the block is shrunk to four whatever
        // length was claimed.
        if (block != 0) { EXPECT_EQ(GlobalSize(block), 4u) << tag << " " << claimed; }
      }
      if (tag == 'M') { EXPECT_EQ(record_.body_length, 3) << "no more than the block holds"; }
      // Three bytes do not make up a descriptor, so the P record ends the read without adding an
      // entry.
      EXPECT_EQ(record_.attachment_count, 0) << tag;
      ReleaseMessageRecord(&record_);
      recording_shell::Reset();
    }
  }
}

TEST_F(ReadStreamTest, TruncatedHeadersEndTheStream) {
  StreamBytes whole;
  whole.Text('D', "kept");
  // A cut of 0 is a stream that simply stops after D without an E record; the larger cuts leave
  // part of the M header. Both keep D and give 0.
  for (size_t cut = 0; cut < kStreamHeaderSize; ++cut) {
    StreamBytes stream = whole;
    Bytes next = Header('M', 0, 4);
    stream.Raw(Bytes(next.begin(), next.begin() + static_cast<long>(cut)));
    ASSERT_EQ(Read(stream), 0) << cut;
    EXPECT_EQ(TextOf(record_.to_list), "kept");
    EXPECT_EQ(record_.body, 0);
    ReleaseMessageRecord(&record_);
  }
}

TEST_F(ReadStreamTest, TextWithoutItsNulStillEndsAndIsDamage) {
  StreamBytes stream;
  stream.Record('D', {'n', 'o', 'n', 'u', 'l'}).Record('M', {}).End();
  bool damaged = false;
  ASSERT_EQ(Read(stream, CHANNEL_FILE, &damaged), 0);
  EXPECT_TRUE(damaged);
  EXPECT_EQ(GlobalSize(record_.to_list), 6u);
  EXPECT_EQ(TextOf(record_.to_list), "nonul");
  // Length 0 minus 1 would wrap and be capped at 65535, so the reader treats an empty M apart.
  EXPECT_EQ(record_.body_length, 0) << "an empty M gives no wrapped length";
  ReleaseMessageRecord(&record_);

  // An empty record has no text to end; a NUL before the record's last byte ends its text.
  StreamBytes whole;
  whole.Record('M', {}).Record('C', {'c', 0, 'x'}).End();
  // The flag is still true from the read above, so this also shows that the reader clears it.
  ASSERT_EQ(Read(whole, CHANNEL_FILE, &damaged), 0);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(TextOf(record_.cc_list), "c");
}

// A stream cut anywhere but between two records is damaged, in a file as in a mailbox; one
// cut between records stands as read. Those who do not ask read the same record either way.
TEST_F(ReadStreamTest, AStreamCutInsideARecordIsDamaged) {
  Bytes attachment = AttachmentDescriptor("DATA.BIN", 3);
  attachment.insert(attachment.end(), {'d', 'a', 't'});
  StreamBytes stream;
  // Offset 0 counts as a boundary: an empty stream ends between records and is not damaged.
  std::vector<size_t> boundaries{0};
  auto mark = [&] { boundaries.push_back(stream.bytes.size()); };
  stream.Record('H', HeaderBody("s", "BOB", "ALICE", 0, 0, 1));
  mark();
  stream.Text('D', "BOB");
  mark();
  stream.Record('P', attachment);
  mark();
  // An unknown record is skipped, not read, so a cut inside its body can be noticed only by
  // comparing the channel's position with the record's end.
  stream.Record('Q', {'?', '?'});
  mark();
  stream.Text('M', "body");
  mark();
  stream.End();
  mark();
  for (WORD kind : {CHANNEL_FILE, CHANNEL_MAILBOX}) {
    for (size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
      StreamBytes cut_stream;
      cut_stream.Raw(Bytes(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(cut)));
      ASSERT_EQ(Read(cut_stream, kind), 0) << cut;
      const std::string body = TextOf(record_.body);
      // A cut within the attachment's three data bytes still counts the attachment, because its
      // descriptor was read whole; the damage flag alone tells of the loss.
      const int16_t attachments = record_.attachment_count;
      ReleaseMessageRecord(&record_);

      bool damaged = false;
      ASSERT_EQ(Read(cut_stream, kind, &damaged), 0) << cut;
      const bool between = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
      EXPECT_EQ(damaged, !between) << "kind " << kind << " cut at " << cut;
      EXPECT_EQ(TextOf(record_.body), body) << cut;
      EXPECT_EQ(record_.attachment_count, attachments) << cut;
      ReleaseMessageRecord(&record_);
    }
  }
}

TEST_F(ReadStreamTest, MemoryShortageIsReported) {
  StreamBytes stream;
  stream.Text('D', "text").End();
  for (int successes : {0, 1}) {  // the attachments block, then the D block
    recording_shell::Reset();
    platform::memory::FailAllocationsAfter(successes, 1);
    EXPECT_EQ(Read(stream), -500) << successes;
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500});
    // After a failure the partly filled record still belongs to the caller; in the second round it
    // holds the attachments block.
    ReleaseMessageRecord(&record_);
  }
}

TEST_F(ReadStreamTest, ManyAttachmentsGrowTheArrayWithoutCopyingPerEntry) {
  StreamBytes stream;
  // With room doubling from 4, the 3000 entries need 11 allocations, the last for 4096, before the
  // block is cut to the exact count.
  for (int i = 0; i < 3000; ++i) stream.Record('P', AttachmentDescriptor("F", 0));
  stream.End();
  ASSERT_EQ(Read(stream), 0);
  EXPECT_EQ(record_.attachment_count, 3000);
  EXPECT_EQ(GlobalSize(record_.attachments), 3000 * sizeof(AttachmentEntry));
}

// --- copying a stream -------------------------------------------------------------------

class CopyStreamTest : public ReadStreamTest {
 protected:
  // Relies on SetUp having initialised the record, as the copier leaves that to its caller. The
  // output is handed back for a failed copy too.
  int Copy(const StreamBytes& stream, Bytes* out) {
    MemoryFile source_file(stream.bytes);
    MemoryFile destination_file;
    const int result = CopyMessageStream(&record_, source_file.Channel(), destination_file.Channel());
    *out = destination_file.Contents();
    return result;
  }
};

TEST_F(CopyStreamTest, CopiesUnchangedAndFillsTheSummary) {
  StreamBytes stream = EncipheredStream("Secret");
  StreamBytes full;
  full.Text('R', "HUB:DAVE").Raw(stream.bytes);
  // The E record is a header with no body, so dropping one header's length removes exactly that
  // record.
  full.bytes.resize(full.bytes.size() - kStreamHeaderSize);  // drop E, add a second P and E
  Bytes attachment = AttachmentDescriptor("B", 1);
  attachment.push_back('b');
  full.Record('P', attachment).Text('Z', "unknown").End();

  Bytes copied;
  ASSERT_EQ(Copy(full, &copied), 0);
  EXPECT_EQ(copied, full.bytes);
  EXPECT_STREQ(record_.to_name, "HUB");
  EXPECT_STREQ(record_.from_name, "ALICE");
  EXPECT_EQ(record_.flags, MSGF_SECURE | 1);
  // One P body is enciphered and one is plain; both are counted without a password.
  EXPECT_EQ(record_.attachment_count, 2);
  EXPECT_EQ(record_.recipients, 0) << "the copy keeps no R block";
  EXPECT_TRUE(recording_shell::Prompts().empty()) << "copying never asks for the password";
}

TEST_F(CopyStreamTest, LongHeaderTravelsAsItsNinetyFourBytes) {
  Bytes long_header = HeaderBody("Subject", "BOB", "ALICE", 1, 2, 1);
  long_header.resize(kHeaderBodySize + 10, 'x');
  StreamBytes stream;
  stream.Record('H', long_header).Text('M', "body").End();
  Bytes copied;
  ASSERT_EQ(Copy(stream, &copied), 0);
  const auto records = Parse(copied);
  ASSERT_EQ(Tags(records), "HME");
  // The length field must shrink together with the body, or a reader of the copy would take the
  // start of the M record for the rest of H.
  EXPECT_EQ(records[0].length, kHeaderBodySize);
  EXPECT_EQ(records[0].body, Bytes(long_header.begin(), long_header.begin() + kHeaderBodySize));
  EXPECT_STREQ(record_.subject, "Subject");
}

TEST_F(CopyStreamTest, SourceThatEndsEarlyGivesAShortCopy) {
  StreamBytes stream;
  stream.Text('R', "BOB").Text('M', "a body that is cut");
  // The M header still claims 19 bytes, but 14 remain; the copy is expected to carry the same
  // unfulfilled length.
  stream.bytes.resize(stream.bytes.size() - 5);
  Bytes copied;
  EXPECT_EQ(Copy(stream, &copied), 0);
  EXPECT_EQ(copied, stream.bytes);
  EXPECT_STREQ(record_.to_name, "BOB");
}

TEST_F(CopyStreamTest, HugeLengthsCopyOnlyWhatIsThere) {
  StreamBytes stream;
  stream.Raw(Header('R', 0, 0xFFFFFFFFu)).Raw({'B', 'O', 'B', ':', 'x'});
  Bytes copied;
  EXPECT_EQ(Copy(stream, &copied), 0);
  EXPECT_EQ(copied, stream.bytes);
  // The addressee is found although the R text has neither its claimed length nor a NUL.
  EXPECT_STREQ(record_.to_name, "BOB");
}

TEST_F(CopyStreamTest, FailedWriteIsReportedNotSwallowed) {
  // A message that cannot be stored must not look received: the Dispatcher would drop it.
  StreamBytes stream;
  stream.Text('M', "body").End();
  MemoryFile source_file(stream.bytes);
  // The second argument makes the destination refuse writes, while the source stays readable, so
  // the negative result can come only from the writing side.
  MemoryFile read_only({}, true);
  EXPECT_LT(CopyMessageStream(&record_, source_file.Channel(), read_only.Channel()), 0);
}

}  // namespace

/*
 * Writes records to an in-memory channel, splits the bytes into records again and checks their
 * tags, lengths, flags and contents; some tests also pass the stream to the reader or the copier.
 * The fixture keeps one record to write and another to read into, releases both and removes the
 * files made on the scratch drive. The cipher states are global, so the fixture's Write prepares
 * writing_cipher from the record before it starts a stream.
 */
#include "mailbox/message_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cipher/cipher.h"
#include "mailbox/message_stream.h"
#include "shell/testing/recording_shell.h"
#include "mailbox/stream_fixture_test.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

using namespace stream_fixture;

// The block holds the text and its NUL, one byte more than the characters.
HGLOBAL TextBlock(const std::string& text) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
  UnlockBlock(block);
  return block;
}

// A missing block gives a text of its own, so a comparison tells it from a block with an empty
// text.
std::string TextOf(HGLOBAL block) {
  if (block == 0) return "<none>";
  const auto* text = static_cast<const char*>(GlobalLock(block));
  std::string out(text, strnlen(text, GlobalSize(block)));
  GlobalUnlock(block);
  return out;
}

class WriteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    InitMessageRecord(&record_);
    InitMessageRecord(&read_);
  }
  void TearDown() override {
    ReleaseMessageRecord(&record_);
    ReleaseMessageRecord(&read_);
    for (const std::string& made : made_) std::remove(made.c_str());
  }

  // A file on drive M:; its DOS path.
  std::string MakeFile(const std::string& name, const std::string& contents) {
    // The same file has two names: the test writes it through the host path, the tested code opens
    // it through the path on M:.
    const std::string host = ScratchDriveM() + "/" + name;
    std::ofstream(host, std::ios::binary) << contents;
    made_.push_back(host);
    return "M:\\" + name;
  }

  // Fills in name and path alone. The size is not set, because the writer measures the file
  // itself.
  void Attach(const std::string& name, const std::string& path) {
    const int16_t index = record_.attachment_count++;
    ASSERT_EQ(ReAllocBlock(&record_.attachments, (index + 1) * sizeof(AttachmentEntry)), 0);
    auto* entries = static_cast<AttachmentEntry*>(LockBlock(record_.attachments));
    std::strncpy(entries[index].name, name.c_str(), sizeof entries[index].name - 1);
    std::strncpy(entries[index].path, path.c_str(), sizeof entries[index].path - 1);
    UnlockBlock(record_.attachments);
  }

  // The descriptor's size field has to match the file's contents, as the writer takes the record
  // length from it. The file name carries the index, so several objects in one test do not share a
  // file.
  void AttachObject(const std::string& name, const std::string& data) {
    const int16_t index = record_.object_count++;
    ASSERT_EQ(ReAllocBlock(&record_.objects, (index + 1) * sizeof(ObjectEntry)), 0);
    auto* entries = static_cast<ObjectEntry*>(LockBlock(record_.objects));
    bytes::PutText(entries[index].descriptor + kObjectName, kObjectNameSize, name.c_str());
    bytes::PutText(entries[index].descriptor + kObjectKindField, kObjectKindSize, kObjectKind);
    bytes::PutText(entries[index].descriptor + kObjectSystemField, kObjectSystemSize, kObjectSystem);
    bytes::PutU32(entries[index].descriptor + kObjectDataSize, static_cast<uint32_t>(data.size()));
    const std::string path = MakeFile("object" + std::to_string(index), data);
    std::strncpy(entries[index].data_path, path.c_str(), sizeof entries[index].data_path - 1);
    UnlockBlock(record_.objects);
  }

  void FillRecord() {
    std::strcpy(record_.to_name, "BOB");
    std::strcpy(record_.from_name, "ALICE");
    std::strcpy(record_.subject, "Quarterly figures");
    record_.flags = MSGF_CERTIFIED | 2;
    record_.recipients = TextBlock("HUB:BOB");
    record_.to_list = TextBlock("HUB:BOB");
    record_.cc_list = TextBlock("EVE");
    record_.bcc_list = TextBlock("MALLORY");
    record_.trail = TextBlock("Originated by :");
    record_.sender_text = TextBlock("ALICE");
    record_.body = TextBlock("Dear Bob, the figures are attached.");
    // The characters of the body without its NUL.
    record_.body_length = 35;
  }

  // Writes the record with the writing state prepared as delivery prepares it.
  int Write(Bytes* out) {
    PrepareCipher(record_.cipher_mode, record_.password, &writing_cipher);
    MemoryFile file;
    // The contents are handed out whatever the result, so a test can look at what a failed stream
    // left behind.
    const int result = WriteMessageStreamRecords(file.Channel(), &record_, kTime, kDate);
    *out = file.Contents();
    return result;
  }

  int ReadBack(const Bytes& stream) {
    MemoryFile file(stream);
    return ReadMessageStream(file.Channel(), &read_);
  }

  static constexpr MailTime kTime = MakeMailTime(13, 45, 10, 5);
  static constexpr MailDate kDate = MakeMailDate(1991, 12, 30, 1);
  std::vector<std::string> made_;
  MessageRecord record_;
  MessageRecord read_;
};

TEST_F(WriteStreamTest, RecordsComeInTheStreamOrder) {
  FillRecord();
  Attach("FIGURES.TXT", MakeFile("figures.txt", "1,2,3"));
  AttachObject("CHART(Bitmap)", "object data");
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  const auto records = Parse(stream);
  EXPECT_EQ(Tags(records), "RHDCTBMPOE") << "no I without the kept blind list, no A without a password";
  for (const ParsedRecord& record : records) EXPECT_EQ(record.flags, 0) << record.tag;
  EXPECT_EQ(records[0].body, (Bytes{'H', 'U', 'B', ':', 'B', 'O', 'B', 0}));
  // In RHDCTBMPOE position 6 is M, 7 is P, 8 is O and 9 is E. The 5 and 11 below are the bytes of
  // "1,2,3" and "object data" behind their descriptors.
  EXPECT_EQ(records[6].length, 36u) << "body_length + 1";
  EXPECT_EQ(records[7].length, kAttachmentDescriptorSize + 5);
  EXPECT_EQ(records[8].length, kObjectDescriptorSize + 11);
  EXPECT_EQ(records[9].length, 0u);

  const HeaderFields header = DecodeHeaderBody(records[1].body.data());
  EXPECT_STREQ(header.subject, "Quarterly figures");
  EXPECT_STREQ(header.to_name, "BOB");
  EXPECT_EQ(header.time, kTime);
  EXPECT_EQ(header.date, kDate);
  EXPECT_EQ(header.flags, MSGF_CERTIFIED | 2);
}

TEST_F(WriteStreamTest, KeptBlindListTravelsAsI) {
  FillRecord();
  record_.blind_list_kept = 1;
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  EXPECT_EQ(Tags(Parse(stream)), "RHDCITBME");
}

// No list, trail or sender text is set, so those records are absent altogether, while H, M and E
// remain.
TEST_F(WriteStreamTest, EmptyBodyIsJustItsNul) {
  record_.body = TextBlock("");
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  const auto records = Parse(stream);
  ASSERT_EQ(Tags(records), "HME");
  EXPECT_EQ(records[1].body, Bytes{0});
}

// A Dispatcher channel whose far end makes the attachment grow while its bytes pass.
std::string growing_file;
// Reacts to the chunk that holds the file's own text; by then the writer has measured the file and
// sent the descriptor. Clearing growing_file makes the file grow once and tells the test that it
// happened. Returning count reports the whole chunk as taken.
int GrowWhileWritten(WORD, const uint8_t* data, WORD count) {
  const std::string written(reinterpret_cast<const char*>(data), count);
  if (!growing_file.empty() && written.find("ORIGINAL") != std::string::npos) {
    std::ofstream(growing_file, std::ios::binary | std::ios::app) << "MORE";
    growing_file.clear();
  }
  return count;
}
int NothingToRead(WORD, uint8_t*, WORD) { return 0; }

TEST_F(WriteStreamTest, AFileThatChangesSizeWhileItIsCopiedFailsTheCopy) {
  const std::string path = MakeFile("growing.txt", "ORIGINAL-CONTENT");
  Attach("GROWING.TXT", path);
  // The host path of the attached file, since the callback appends to it outside the tested code.
  growing_file = ScratchDriveM() + "/growing.txt";
  InstallDispatcherChannelIo(NothingToRead, GrowWhileWritten);
  const int result = WriteMessageStreamRecords(TransferChannel{CHANNEL_DISPATCHER, 1}, &record_, kTime, kDate);
  // The callbacks are removed before the checks, so they do not stay installed for the tests that
  // follow.
  InstallDispatcherChannelIo(nullptr, nullptr);
  EXPECT_TRUE(growing_file.empty()) << "the file did not grow during the copy";
  // The file had 16 bytes when it was opened and has 20 at the end. The 16 announced bytes were
  // copied in full, so the failure comes from the second look at the size.
  EXPECT_EQ(result, -1);
}

// The password is set as "Figures", answered as "FIGURES" and used below as "figures": its case
// must not matter.
TEST_F(WriteStreamTest, RoundTripWithPasswordRestoresTheRecord) {
  FillRecord();
  std::strcpy(record_.password, "Figures");
  record_.cipher_mode = 1;
  record_.blind_list_kept = 1;
  Attach("FIGURES.TXT", MakeFile("figures.txt", std::string(40000, 'f')));  // several chunks
  Attach("NOTE", MakeFile("note", "odd"));
  AttachObject("CHART(Bitmap)", "object data");
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);

  const auto records = Parse(stream);
  // Position 7 is A, 8 is M, 9 and 10 are the two P records and 11 is O; the checks below rely on
  // these positions.
  ASSERT_EQ(Tags(records), "RHDCITBAMPPOE");
  EXPECT_EQ(records[7].flags, 1) << "A carries the cipher mode";
  for (size_t i : {8u, 9u, 10u, 11u}) EXPECT_EQ(records[i].flags, STREAMF_ENCIPHERED) << records[i].tag;
  EXPECT_EQ(std::string(records[11].body.begin(), records[11].body.begin() + 13), "CHART(Bitmap)")
      << "the object descriptor stays readable";
  EXPECT_EQ(std::string(records[8].body.begin(), records[8].body.end()).find("Dear Bob"), std::string::npos);

  // Queued before the read, which asks for the password while it runs.
  recording_shell::QueueAnswer("FIGURES");
  ASSERT_EQ(ReadBack(stream), 0);
  // The H record was written with BOB, but the reader is expected to give the part before the
  // colon in "HUB:BOB".
  EXPECT_STREQ(read_.to_name, "HUB");
  EXPECT_STREQ(read_.from_name, "ALICE");
  EXPECT_STREQ(read_.subject, "Quarterly figures");
  EXPECT_EQ(read_.time, kTime);
  EXPECT_EQ(read_.date, kDate);
  EXPECT_EQ(read_.flags, record_.flags);
  EXPECT_EQ(read_.cipher_mode, 1);
  EXPECT_STREQ(read_.password, "FIGURES");
  // Walks over the text blocks by pointer to member, so the same comparison covers them all, the
  // blind list included.
  for (auto field : {&MessageRecord::recipients, &MessageRecord::to_list, &MessageRecord::cc_list,
                     &MessageRecord::bcc_list, &MessageRecord::trail, &MessageRecord::sender_text,
                     &MessageRecord::body}) {
    EXPECT_EQ(TextOf(read_.*field), TextOf(record_.*field));
  }
  EXPECT_EQ(read_.body_length, record_.body_length);
  ASSERT_EQ(read_.attachment_count, 2);
  const auto* entries = static_cast<const AttachmentEntry*>(GlobalLock(read_.attachments));
  EXPECT_STREQ(entries[0].name, "FIGURES.TXT");
  EXPECT_EQ(entries[0].size, 40000u);
  EXPECT_STREQ(entries[1].name, "NOTE");
  EXPECT_EQ(entries[1].size, 3u);
  GlobalUnlock(read_.attachments);
  // An O record is in the stream, yet the reader is expected to report no objects.
  EXPECT_EQ(read_.object_count, 0);

  // The attachment data deciphers back with the reading state, restarted per record.
  PrepareCipher(1, "figures", &reading_cipher);
  RestartCipherChain(&reading_cipher);
  Bytes note = records[10].body;
  // Deciphers from the start of the record, descriptor included, because the chain runs through
  // both; the last three bytes are then the file's contents.
  DecipherBytes(&reading_cipher, note.data(), note.data(), note.size());
  EXPECT_EQ(std::string(note.end() - 3, note.end()), "odd");
}

// Both P records come from the same file and carry the same descriptor. Their enciphered bytes can
// match only because the chain starts afresh with each record; a chain running on would make the
// second one differ.
TEST_F(WriteStreamTest, IdenticalRecordsEncipherIdentically) {
  std::strcpy(record_.password, "same");
  record_.cipher_mode = 1;
  const std::string path = MakeFile("twice", "identical contents");
  Attach("TWICE", path);
  Attach("TWICE", path);
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  const auto records = Parse(stream);
  ASSERT_EQ(Tags(records), "HAPPE");
  EXPECT_EQ(records[2].body, records[3].body);
}

// The file is opened before the P header is written, so the stream stops cleanly behind M and has
// no E either.
TEST_F(WriteStreamTest, MissingAttachmentFailsBeforeItsRecord) {
  FillRecord();
  Attach("GONE", "M:\\DELETED");
  Bytes stream;
  EXPECT_EQ(Write(&stream), -1);
  EXPECT_EQ(Tags(Parse(stream)), "RHDCTBM") << "what was written before stays; nothing of the P record";
}

TEST_F(WriteStreamTest, StoredAttachmentOfAMissingMailboxFailsTheStream) {
  Attach("STORED", "");
  // This mark sends the entry down the path through a mailbox channel instead of a disk file.
  static_cast<AttachmentEntry*>(GlobalLock(record_.attachments))->stored = 1;
  GlobalUnlock(record_.attachments);
  Bytes stream;
  EXPECT_EQ(Write(&stream), -1);
}

TEST_F(WriteStreamTest, FailedWriteEndsTheStreamWithItsResult) {
  FillRecord();
  PrepareCipher(0, "", &writing_cipher);
  // The channel refuses writes, so the very first header, that of the R record, already fails.
  MemoryFile read_only({}, true);
  EXPECT_LT(WriteMessageStreamRecords(read_only.Channel(), &record_, kTime, kDate), 0);
}

TEST_F(WriteStreamTest, BodyLengthBeyondTheBlockIsBounded) {
  record_.body = TextBlock("short");
  record_.body_length = 60000;
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  const auto records = Parse(stream);
  ASSERT_EQ(Tags(records), "HME");
  // "short" and its NUL, not the 60001 bytes that body_length asks for.
  EXPECT_EQ(records[1].length, 6u);
}

// Unlike the round trip, no password answer is queued here, and the enciphered stream still has to
// arrive byte for byte the same. The copy also fills read_ with the record's fields, as the last
// two checks show.
TEST_F(WriteStreamTest, CopyOfAWrittenStreamIsIdentical) {
  FillRecord();
  std::strcpy(record_.password, "pw");
  record_.cipher_mode = 1;
  Attach("DATA", MakeFile("data", "payload"));
  Bytes stream;
  ASSERT_EQ(Write(&stream), 0);
  MemoryFile source_file(stream);
  MemoryFile destination_file;
  ASSERT_EQ(CopyMessageStream(&read_, source_file.Channel(), destination_file.Channel()), 0);
  EXPECT_EQ(destination_file.Contents(), stream);
  EXPECT_STREQ(read_.to_name, "HUB");
  EXPECT_EQ(read_.attachment_count, 1);
}

}  // namespace

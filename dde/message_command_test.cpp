/*
 * Tests the command parser against real records, files on a scratch drive and a shell that records
 * error reports instead of showing them. The fixture gives each test a fresh record and an empty
 * report list. The last tests limit memory or the text's length, to check what a stopped parse
 * leaves behind.
 */
#include "dde/message_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/dos/scratch_drives.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"
#include "shell/testing/recording_shell.h"

namespace {

std::string BlockText(HGLOBAL block) {
  if (block == 0) return "<none>";
  std::string text(static_cast<const char*>(LockBlock(block)));
  UnlockBlock(block);
  return text;
}

// Holds the scratch drives and the record that Parse fills. A test that parses into a record of
// its own must also prepare and release it.
class MessageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    InitMessageRecord(&record);
  }
  void TearDown() override { ReleaseMessageRecord(&record); }
  int Parse(const std::string& command) { return ParseMessageCommand(command.c_str(), &record); }
  // Puts a file in the root of the scratch drive C, where the ATTACHMENTS tests look for bare
  // names.
  void WriteFile(const char* name, const std::string& content) { std::ofstream(drives.c() / name) << content; }

  platform::dos::ScratchDrives drives;
  MessageRecord record{};
};

// The first command covers mixed case in keywords and upper-casing of the TO list; SUBJECT and
// MESSAGE keep their case. The second covers blanks and a tab around keywords and flag keywords
// with and without a value.
TEST_F(MessageCommandTest, FieldsTakeTheirValues) {
  ASSERT_EQ(Parse("TO:jones, *staff#subject:Budget#MESSAGE:Hello"), 0);
  EXPECT_EQ(BlockText(record.to_list), "JONES, *STAFF");
  EXPECT_STREQ(record.subject, "Budget");
  EXPECT_EQ(BlockText(record.body), "Hello");
  EXPECT_EQ(record.body_length, 6);  // the text and its zero byte, as the editor stores it

  MessageRecord other;
  InitMessageRecord(&other);
  ASSERT_EQ(ParseMessageCommand(" cc :a,b#\tBcc:c#from:smith#trail:orig jones#Keep Copy:#CERTIFIED:x#bulk:", &other), 0);
  EXPECT_EQ(BlockText(other.cc_list), "A,B");
  EXPECT_EQ(BlockText(other.bcc_list), "C");
  EXPECT_STREQ(other.from_name, "SMITH");
  EXPECT_EQ(BlockText(other.trail), "ORIG JONES");
  EXPECT_EQ(other.keep_copy, 1);
  // The 1 is the class a fresh record starts with; the two keywords only add their bits.
  EXPECT_EQ(other.flags, 1 | MSGF_CERTIFIED | MSGF_BULK);
  ReleaseMessageRecord(&other);
  EXPECT_TRUE(recording_shell::Reports().empty());
}

// The colons in "Time: 10:30" come after the field is known and so belong to the value.
TEST_F(MessageCommandTest, OnlyTheFirstColonSeparatesAndLaterValuesReplaceEarlier) {
  ASSERT_EQ(Parse("SUBJECT:Time: 10:30#TO:SMITH#TO:jones"), 0);
  EXPECT_STREQ(record.subject, "Time: 10:30");
  EXPECT_EQ(BlockText(record.to_list), "JONES");
}

// MESSAGE and TRAIL keep "\r\n"; in the other fields the pair becomes one space.
TEST_F(MessageCommandTest, LineBreaksAreKeptOrJoined) {
  ASSERT_EQ(Parse("MESSAGE:one\r\ntwo#SUBJECT:one\r\ntwo#TO:a\r\nb#TRAIL:x\r\ny#KEEP\r\nCOPY:"), 0);
  EXPECT_EQ(BlockText(record.body), "one\r\ntwo");
  EXPECT_STREQ(record.subject, "one two");
  EXPECT_EQ(BlockText(record.to_list), "A B");
  EXPECT_EQ(BlockText(record.trail), "X\r\nY");
  EXPECT_EQ(record.keep_copy, 1);  // the keyword's own line break became its inner space
}

// Each text is longer than its field: 30 characters become 29 in the subject and 23 in the
// sender's name, and the 26 of the password become 15.
TEST_F(MessageCommandTest, ValuesAreCutToTheirFields) {
  ASSERT_EQ(Parse("SUBJECT:" + std::string(30, 's') + "#FROM:" + std::string(30, 'f') + "#ENCRYPT:Secret" +
                  std::string(20, 'p')),
            0);
  EXPECT_EQ(std::string(record.subject), std::string(29, 's'));
  EXPECT_EQ(std::string(record.from_name), std::string(23, 'F'));
  EXPECT_EQ(std::string(record.password), "Secret" + std::string(9, 'p'));
  EXPECT_EQ(record.cipher_mode, 1);
  EXPECT_TRUE(record.flags & MSGF_SECURE);
}

// A fresh record has class 1, so a command that expects 1 shows that its value was ignored.
// "CLASS: 3 " works because outer spaces are trimmed.
TEST_F(MessageCommandTest, ClassValues) {
  struct Case {
    const char* command;
    WORD flags;
  };
  const Case cases[] = {
      {"CLASS:1", 0},
      {"CLASS:2", 1},
      {"CLASS:3", 2},
      {"CLASS: 3 ", 2},
      {"CLASS:!", 1 | MSGF_PRIORITY},
      {"CLASS:3#CLASS:!", 2 | MSGF_PRIORITY},
      {"CLASS:4", 1},
      {"CLASS:", 1},
      {"CLASS:12", 1},
  };
  for (const Case& c : cases) {
    MessageRecord fresh;
    InitMessageRecord(&fresh);
    EXPECT_EQ(ParseMessageCommand(c.command, &fresh), 0) << c.command;
    EXPECT_EQ(fresh.flags, c.flags) << c.command;
    ReleaseMessageRecord(&fresh);
  }
}

// Covers text without a colon, an empty keyword, near misses and a doubled inner space, which is
// not folded into one. Comparing the whole record byte for byte catches a change in any field.
TEST_F(MessageCommandTest, TextWithoutAKnownKeywordAddsNothing) {
  const char* commands[] = {"", "hello", "hello#", "#:#", "KEEPCOPY:1#SUBJ:x#TO X", "KEEP  COPY:1#hello"};
  for (const char* command : commands) {
    MessageRecord parsed, fresh;
    InitMessageRecord(&parsed);
    InitMessageRecord(&fresh);
    EXPECT_EQ(ParseMessageCommand(command, &parsed), 0) << command;
    EXPECT_EQ(std::memcmp(&parsed, &fresh, sizeof parsed), 0) << command;
    ReleaseMessageRecord(&parsed);
  }
  // Stray text before a "#" must not spoil the field after it.
  ASSERT_EQ(Parse("hello#TO:X"), 0);
  EXPECT_EQ(BlockText(record.to_list), "X");
}

TEST_F(MessageCommandTest, AttachmentsAreFullPathsAndAMissingFileIsAskedAbout) {
  WriteFile("A.TXT", "12345");
  WriteFile("C.TXT", "abc");
  ASSERT_EQ(Parse("ATTACHMENTS:a.txt B.TXT, , MISSING.TXT,C.TXT#SUBJECT:after"), 0);
  ASSERT_EQ(record.attachment_count, 2);
  const auto* entries = static_cast<const AttachmentEntry*>(LockBlock(record.attachments));
  EXPECT_EQ(entries[0].stored, 0);
  EXPECT_STREQ(entries[0].name, "A.TXT");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_STREQ(entries[0].path, "C:\\A.TXT");
  EXPECT_STREQ(entries[1].name, "C.TXT");
  EXPECT_EQ(entries[1].size, 3u);
  UnlockBlock(record.attachments);
  // The expected message text is taken from the report itself, so only the code, the path and the
  // number of reports are really compared.
  EXPECT_EQ(recording_shell::Reports(), (std::vector<recording_shell::Report>{
                                            {-11041, "C:\\MISSING.TXT", recording_shell::Reports()[0].message}}));
  EXPECT_STREQ(record.subject, "after");
}

TEST_F(MessageCommandTest, AttachmentArrayThatCannotGrowDropsAll) {
  WriteFile("A.TXT", "1");
  WriteFile("B.TXT", "2");
  WriteFile("C.TXT", "3");
  // The first attachment's growth succeeds, the second fails.
  std::string command = "ATTACHMENTS:A.TXT,B.TXT,C.TXT";
  // Fill the value text first, so the only allocations left are the array's.
  MessageRecord probe;
  // A run with enough memory shows first that the command does attach three files; without this
  // the loop below could never end by success.
  InitMessageRecord(&probe);
  ASSERT_EQ(ParseMessageCommand(command.c_str(), &probe), 0);
  ASSERT_EQ(probe.attachment_count, 3);
  ReleaseMessageRecord(&probe);

  int successes = 0;
  // Each round lets one more allocation succeed, so the failure moves through every allocation of
  // the parse until all three files are attached.
  for (;; ++successes) {
    recording_shell::Reset();
    MessageRecord tried;
    InitMessageRecord(&tried);
    platform::memory::FailAllocationsAfter(successes, 1000);
    const int result = ParseMessageCommand(command.c_str(), &tried);
    // Allocations work again before the record is released and the results are checked.
    platform::memory::FailNextAllocations(0);
    // Count and handle are saved here because the release comes before the checks.
    const int count = tried.attachment_count;
    const HGLOBAL attachments = tried.attachments;
    ReleaseMessageRecord(&tried);
    if (result == 0 && count == 3) break;
    // Result 0 without three files means that the array could not grow; a failure while the value
    // text was collected gives -500 instead.
    if (result == 0) {
      // The array failed: everything is dropped and -500 was shown.
      EXPECT_EQ(count, 0) << successes;
      EXPECT_EQ(attachments, 0) << successes;
      EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500}) << successes;
    } else {
      EXPECT_EQ(result, -500) << successes;
      EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500}) << successes;
    }
    // Keeps the loop from running forever if the parse never succeeds.
    ASSERT_LT(successes, 200);
  }
}

// Moves the failure through the parse in the same way, here checking that no block is left over
// and that a finished field survives a later failure.
TEST_F(MessageCommandTest, RunningOutOfMemoryStopsTheParseKeepingEarlierFields) {
  platform::memory::FailNextAllocations(0);
  const size_t blocks_before = platform::memory::LiveBlockCount();
  int successes = 0;
  for (;; ++successes) {
    recording_shell::Reset();
    MessageRecord tried;
    InitMessageRecord(&tried);
    platform::memory::FailAllocationsAfter(successes, 1000);
    const int result = ParseMessageCommand("SUBJECT:first#TO:jones#MESSAGE:a long enough text to grow twice over", &tried);
    platform::memory::FailNextAllocations(0);
    const std::string subject = tried.subject;
    ReleaseMessageRecord(&tried);
    EXPECT_EQ(platform::memory::LiveBlockCount(), blocks_before) << "a value's block left behind";
    if (result == 0) break;
    EXPECT_EQ(result, -500);
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500});
    // SUBJECT needs two allocations, one for the keyword's text and one for the value's, since the
    // block is freed between them. From two successes on, the subject must be in place.
    if (successes > 1) {
      EXPECT_EQ(subject, "first") << successes;
    }
    ASSERT_LT(successes, 100);
  }
  // Makes sure that failures after the subject was stored were tried as well.
  EXPECT_GT(successes, 2);
}

// 65534 characters and the zero byte make 65535, the largest 16-bit count; one character more
// would need 65536.
TEST_F(MessageCommandTest, AMessageTooLongForTheRecordIsRefused) {
  EXPECT_EQ(Parse("MESSAGE:" + std::string(kLongestCommandMessage, 'm')), 0);
  EXPECT_EQ(record.body_length, 65535);
  recording_shell::Reset();
  MessageRecord longer;
  InitMessageRecord(&longer);
  EXPECT_EQ(ParseMessageCommand(("MESSAGE:" + std::string(kLongestCommandMessage + 1, 'm')).c_str(), &longer), -500);
  EXPECT_EQ(longer.body, 0);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-500});
  ReleaseMessageRecord(&longer);
}

}  // namespace

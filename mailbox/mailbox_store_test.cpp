/*
 * Drives the mailbox store on a scratch C: drive and checks both its return codes and the raw
 * bytes it leaves on disk. A test opens a slot, works on messages through it and closes it; true
 * as the last argument of OpenMailbox lets it create the mailbox, and true for MailboxClose asks
 * for compaction. An add runs AddMessage, body writes, WriteIndexRecord, CloseMessageFile, and the
 * message counts from its index record on. The slots, mailbox_last_error and the recording shell
 * outlive a single test, so the fixture resets the recorder first and expects no open slot at the
 * end.
 */
#include "mailbox/mailbox_store.h"
#include "mailbox/message_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "dispatcher/transfer_channel.h"
#include "config/settings.h"
#include "files/reported_errors.h"
#include "mailbox/message_writer.h"
#include "mailbox/stream_fixture_test.h"
#include "shell/block_memory.h"
#include "shell/testing/recording_shell.h"
#include "platform/dos/scratch_drives.h"
#include "shell/errors.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The DOS name of the folder that Host() reaches on the host as drives_.c() / "MAIL"; the two must
// stay in step.
constexpr char kPath[] = "C:\\MAIL\\";

class MailboxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_shell::Reset();
    std::snprintf(mailbox_directory, sizeof mailbox_directory, "%s", kPath);  // MAILBOXPATH
    std::filesystem::create_directories(drives_.c() / "MAIL");
  }
  // Slots are shared by the tests of a process and there are three of them, so a forgotten close
  // would make later tests run out. Checking here names the test that left one open.
  void TearDown() override { EXPECT_EQ(OpenMailboxSlots(), 0) << "a slot was left open"; }

  std::filesystem::path Host(const std::string& relative) const { return drives_.c() / "MAIL" / relative; }
  // A missing file reads as an empty vector, so compare contents or size rather than relying on
  // this to show that a file exists. The path is relative to MAIL, and "../" reaches the drive's
  // root.
  Bytes FileBytes(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void PutFileBytes(const std::string& relative, const Bytes& bytes) const {
    std::ofstream(Host(relative), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Adds a message with a small body and the given index record.
  int Add(MailboxSlot* slot, const char* from, const char* subject, MailDate date, WORD is_new = 1) {
    // The entry number counts up from 0 in the order of adding. AddMessage must come first, since
    // the body bytes and the index record both go to the entry it starts.
    const int n = AddMessage(slot);
    EXPECT_GE(n, 0);
    EXPECT_EQ(WriteMessageBytes(slot, "body", 4), 4);
    IndexRecord record{};
    // strcpy has no bound here, so from and subject must fit their record fields together with the
    // NUL.
    std::strcpy(record.from_name, from);
    std::strcpy(record.subject, subject);
    record.date = date;
    // The 15 seconds and 50 hundredths are there to be lost: the criteria test reads the time back
    // as plain 12:30.
    record.time = MakeMailTime(12, 30, 15, 50);
    record.is_new = is_new;
    record.flags = 1;
    // This write makes the message count. Without it the slot's close drops the entry and deletes
    // the file.
    EXPECT_EQ(WriteIndexRecord(slot, record), 0);
    CloseMessageFile(slot);
    return n;
  }

  // Collects entry numbers from newest to oldest. A negative return ends the walk whatever its
  // code, so an empty result does not tell "no match" from an error.
  std::vector<int> List(MailboxSlot* slot, const SearchCriteria& criteria) {
    std::vector<int> found;
    IndexRecord record{};
    for (int n = FirstMessage(slot, criteria, &record); n >= 0; n = NextMessage(slot, criteria, &record)) {
      found.push_back(n);
    }
    return found;
  }

  platform::dos::ScratchDrives drives_;
  ReportedErrors file_errors_;
};

// A mailbox directory is the first seven characters of the sanitised owner name plus a digit.
// JOHNSON and JOHNSONS share the stem JOHNSON, so the second owner gets JOHNSON1; "A.B SMITH"
// becomes A_B_SMITH, cut to A_B_SMI, then 0.
TEST_F(MailboxStoreTest, OwnersSharingAStemGetSuffixesAndFindTheirOwn) {
  MailboxSlot* johnson = OpenMailbox("JOHNSON", kPath, true);
  ASSERT_NE(johnson, nullptr);
  EXPECT_STREQ(johnson->directory, "C:\\MAIL\\JOHNSON0\\");
  MailboxClose(johnson, false);
  MailboxSlot* johnsons = OpenMailbox("JOHNSONS", kPath, true);
  ASSERT_NE(johnsons, nullptr);
  EXPECT_STREQ(johnsons->directory, "C:\\MAIL\\JOHNSON1\\");
  MailboxClose(johnsons, false);
  // Reopening without creation has to pass over JOHNSON0, whose index names another owner, and
  // settle on JOHNSON1.
  johnsons = OpenMailbox("JOHNSONS", kPath, false);
  ASSERT_NE(johnsons, nullptr);
  EXPECT_STREQ(johnsons->directory, "C:\\MAIL\\JOHNSON1\\");
  MailboxClose(johnsons, false);

  MailboxSlot* smith = OpenMailbox("A.B SMITH", kPath, true);
  ASSERT_NE(smith, nullptr);
  EXPECT_STREQ(smith->directory, "C:\\MAIL\\A_B_SMI0\\");
  MailboxClose(smith, false);

  char owner[kMailNameSize];
  // The parent path works with or without its closing backslash. A result of 1 returns the owner
  // as it was given, not the sanitised form; a directory without an index gives 0.
  EXPECT_EQ(ProbeDirectoryForMailbox("C:\\MAIL", "JOHNSON1", owner), 1);
  EXPECT_STREQ(owner, "JOHNSONS");
  EXPECT_EQ(ProbeDirectoryForMailbox(kPath, "A_B_SMI0", owner), 1);
  EXPECT_STREQ(owner, "A.B SMITH");
  std::filesystem::create_directories(Host("EMPTY0"));
  EXPECT_EQ(ProbeDirectoryForMailbox(kPath, "EMPTY0", owner), 0);
}

TEST_F(MailboxStoreTest, MissingMailboxIsLeftAsTheLastErrorOrCannotBeCreatedOverADirectory) {
  EXPECT_EQ(OpenMailbox("NOBODY", kPath, false), nullptr);
  EXPECT_EQ(mailbox_last_error, FERR_PATH_NOT_FOUND);  // no directory yet
  std::filesystem::create_directories(Host("BARE0"));
  // BARE0 exists but holds no index, so it is not taken for BARE's mailbox, and making a directory
  // of that name fails. The error is also reported with its DOS path.
  EXPECT_EQ(OpenMailbox("BARE", kPath, true), nullptr);
  EXPECT_EQ(mailbox_last_error, DERR_MAKE_DIRECTORY);
  ASSERT_FALSE(file_errors_.reports().empty());
  EXPECT_EQ(file_errors_.reports().back(), (FileErrorReport{DERR_MAKE_DIRECTORY, "C:\\MAIL\\BARE0"}));
}

TEST_F(MailboxStoreTest, ThreeSlotsAtMost) {
  MailboxSlot* a = OpenMailbox("A", kPath, true);
  MailboxSlot* b = OpenMailbox("B", kPath, true);
  MailboxSlot* c = OpenMailbox("C", kPath, true);
  ASSERT_NE(c, nullptr);
  // The refused fourth open must not use up a slot, or the count in TearDown would be off after
  // the three closes.
  EXPECT_EQ(OpenMailbox("D", kPath, true), nullptr);
  EXPECT_EQ(mailbox_last_error, MERR_NO_SLOT);
  MailboxClose(c, false);
  MailboxClose(b, false);
  MailboxClose(a, false);
}

// File names count up in letters from AAAAAAAA, so entries 0, 1 and 2 get AAAAAAAB, AAAAAAAC and
// AAAAAAAD. The header keeps the last name after the messages are gone, so the next add does not
// start again from a used name.
TEST_F(MailboxStoreTest, FirstMessageIsAAAAAAABAndDeletingAllLeavesAnEmptyIndexWithTheLastName) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(List(slot, AllMessages()), std::vector<int>{});
  EXPECT_EQ(Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1)), 0);
  EXPECT_TRUE(std::filesystem::exists(Host("ALICE0/AAAAAAAB")));
  EXPECT_EQ(Add(slot, "BOB", "two", MakeMailDate(1991, 1, 2)), 1);
  EXPECT_EQ(Add(slot, "BOB", "three", MakeMailDate(1991, 1, 3)), 2);
  EXPECT_EQ(List(slot, AllMessages()), (std::vector<int>{2, 1, 0}));
  // Deleting 0, 1 and 2 in turn works because a deleted entry keeps its place until compaction;
  // the later numbers do not shift.
  for (int16_t n = 0; n < 3; ++n) EXPECT_EQ(DeleteMessage(slot, n), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("ALICE0/AAAAAAAC")));
  EXPECT_EQ(List(slot, AllMessages()), std::vector<int>{});
  MailboxClose(slot, true);

  const Bytes index = FileBytes("ALICE0/MAILBOX.IDX");
  ASSERT_EQ(index.size(), kIndexHeaderSize);
  const IndexHeader header = DecodeIndexHeader(index.data());
  EXPECT_EQ(header.count, 0u);
  EXPECT_STREQ(header.last_name, "AAAAAAAD");
  EXPECT_STREQ(header.owner, "ALICE");
}

// Entries 1 and 3 of 0 to 4 are deleted, so compaction renumbers 0, 2, 4 as 0, 1, 2. Listing
// newest first then gives the subjects 4, 2, 0.
TEST_F(MailboxStoreTest, CompactionKeepsTheLiveEntriesInOrder) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  for (int i = 0; i < 5; ++i) Add(slot, "BOB", std::to_string(i).c_str(), MakeMailDate(1991, 1, 1));
  DeleteMessage(slot, 1);
  DeleteMessage(slot, 3);
  MailboxClose(slot, true);
  slot = OpenMailbox("ALICE", kPath, false);
  ASSERT_NE(slot, nullptr);
  std::vector<std::string> subjects;
  IndexRecord record{};
  for (int n = FirstMessage(slot, AllMessages(), &record); n >= 0; n = NextMessage(slot, AllMessages(), &record)) {
    subjects.push_back(record.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"4", "2", "0"}));
  // Entry 1 is now the message that was entry 2. Reading its body shows that the moved entry still
  // leads to its own file.
  ASSERT_EQ(SelectMessage(slot, 1), 0);
  char body[4];
  EXPECT_EQ(ReadMessageBytes(slot, body, 4), 4);
  MailboxClose(slot, false);
  // The header takes as much room as an entry, so header plus three live entries come to four
  // entry sizes.
  EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX").size(), 4 * kIndexEntrySize);
}

TEST_F(MailboxStoreTest, CriteriaSelectByDateRangeSubjectSenderAndFlags) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "Lunch on Friday", MakeMailDate(1991, 3, 5, 2));  // 0
  Add(slot, "CAROL", "re: lunch", MakeMailDate(1991, 6, 1, 6), 0);   // 1
  Add(slot, "BOB", "Budget", MakeMailDate(1992, 1, 2, 4));           // 2

  struct Case {
    const char* what;
    SearchCriteria criteria;
    std::vector<int> expected;
  };
  std::vector<Case> cases;
  // Starts from criteria that match everything, so a case spells out just the fields it narrows.
  auto with = [](auto change) {
    SearchCriteria criteria = AllMessages();
    change(criteria);
    return criteria;
  };
  cases.push_back({"everything", AllMessages(), {2, 1, 0}});
  // The subject test finds the text anywhere and ignores case: LUNCH matches both "Lunch on
  // Friday" and "re: lunch".
  cases.push_back({"subject LUNCH", with([](SearchCriteria& c) { std::strcpy(c.subject, "LUNCH"); }), {1, 0}});
  cases.push_back({"1991 whole", with([](SearchCriteria& c) {
                     c.start_date = MakeMailDate(1991, 1, 1);
                     c.end_date = MakeMailDate(1991, 12, 31);
                   }), {1, 0}});
  // Both ends of the range are inclusive. Message 1 is dated 1 June 1991 and is found with that
  // day as the start here and as the end in the next case.
  cases.push_back({"start only", with([](SearchCriteria& c) { c.start_date = MakeMailDate(1991, 6, 1); }), {2, 1}});
  cases.push_back({"end only, weekday ignored", with([](SearchCriteria& c) { c.end_date = MakeMailDate(1991, 6, 1); }), {1, 0}});
  cases.push_back({"start after end", with([](SearchCriteria& c) {
                     c.start_date = MakeMailDate(1992, 1, 1);
                     c.end_date = MakeMailDate(1991, 1, 1);
                   }), {}});
  cases.push_back({"sender", with([](SearchCriteria& c) { std::strcpy(c.sender, "BOB"); }), {2, 0}});
  cases.push_back({"new only", with([](SearchCriteria& c) { c.new_only = 1; }), {2, 0}});
  // class_test turns on the comparison of the class bits in message_flags. Add() writes flags 1,
  // so class 1 finds all three messages and class 2 none.
  cases.push_back({"class 1", with([](SearchCriteria& c) {
                     c.class_test = 1;
                     c.message_flags = 1;
                   }), {2, 1, 0}});
  cases.push_back({"class 2", with([](SearchCriteria& c) {
                     c.class_test = 1;
                     c.message_flags = 2;
                   }), {}});
  // With class_test off, a flag bit in message_flags is still required of the message; none of the
  // three has it.
  cases.push_back({"certified", with([](SearchCriteria& c) { c.message_flags = MSGF_CERTIFIED; }), {}});
  cases.push_back({"attachments", with([](SearchCriteria& c) { c.index_flags = IDXF_ATTACHMENTS; }), {}});
  for (const Case& c : cases) EXPECT_EQ(List(slot, c.criteria), c.expected) << c.what;

  IndexRecord record{};
  ASSERT_EQ(FirstMessage(slot, AllMessages(), &record), 2);
  EXPECT_EQ(record.date, MakeMailDate(1992, 1, 2)) << "the weekday byte is cleared";
  EXPECT_EQ(record.time, MakeMailTime(12, 30)) << "seconds and hundredths are cleared";
  MailboxClose(slot, false);
}

TEST_F(MailboxStoreTest, DamagedIndexesGiveClearErrorsAndAreNotWrittenOver) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1));
  MailboxClose(slot, false);
  const Bytes good = FileBytes("ALICE0/MAILBOX.IDX");

  struct Case {
    const char* what;
    Bytes index;
  };
  Bytes count_too_big = good;
  // The header now claims at least nine entries while the file holds two.
  count_too_big[100] = 9;
  Bytes truncated = good;
  // Taking 30 bytes off the end leaves the second entry incomplete while the count still says two.
  truncated.resize(good.size() - 30);
  std::vector<Case> cases = {{"count beyond the length", count_too_big}, {"truncated entry", truncated}};
  for (const Case& c : cases) {
    PutFileBytes("ALICE0/MAILBOX.IDX", c.index);
    // Opening succeeds with this kind of damage; the operations that use the entries report it. A
    // wrong mark, further down, already fails the open.
    slot = OpenMailbox("ALICE", kPath, false);
    ASSERT_NE(slot, nullptr) << c.what;
    IndexRecord record{};
    EXPECT_EQ(FirstMessage(slot, AllMessages(), &record), MERR_FORMAT) << c.what;
    EXPECT_EQ(AddMessage(slot), MERR_FORMAT) << c.what;
    EXPECT_EQ(SelectMessage(slot, 0), MERR_FORMAT) << c.what;
    DeleteMessage(slot, 0);
    // Closing asks for compaction after a delete, the path most likely to rewrite the file. The
    // bytes must still match the damaged input.
    MailboxClose(slot, true);
    EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX"), c.index) << c.what;
  }

  Bytes wrong_mark = good;
  wrong_mark[98] = 2;
  PutFileBytes("ALICE0/MAILBOX.IDX", wrong_mark);
  // Drops the codes recorded so far, so the list checked below holds just what this open reports.
  recording_shell::Reset();
  EXPECT_EQ(OpenMailbox("ALICE", kPath, false), nullptr);
  EXPECT_EQ(mailbox_last_error, MERR_FORMAT);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{MERR_FORMAT});
  EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX"), wrong_mark);
}

TEST_F(MailboxStoreTest, MissingMessageFileOfALiveEntryIsReported) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  // The file goes behind the store's back, so the index still lists the entry as live.
  std::filesystem::remove(Host("ALICE0/AAAAAAAB"));
  EXPECT_EQ(SelectMessage(slot, 0), FERR_NOT_FOUND);
  EXPECT_EQ(file_errors_.reports().back(), (FileErrorReport{FERR_NOT_FOUND, "C:\\MAIL\\ALICE0\\AAAAAAAB"}));
  MessageRecord record;
  EXPECT_EQ(ReadStoredMessage(slot, 0, &record), FERR_NOT_FOUND);
  MailboxClose(slot, true);
  // A live entry whose file is missing survives compaction: header plus one entry.
  EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX").size(), 2 * kIndexEntrySize);
}

TEST_F(MailboxStoreTest, WriteIndexRecordKeepsTheEntrysOtherBytes) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  // The slot holds the index open between operations. It has to let go before the test edits the
  // file, and ReopenIndexFile must succeed before the slot is used again.
  CloseIndexFile(slot);
  Bytes index = FileBytes("ALICE0/MAILBOX.IDX");
  index[kIndexHeaderSize + 100] = 0x5A;  // reserved tail
  PutFileBytes("ALICE0/MAILBOX.IDX", index);
  ASSERT_EQ(ReopenIndexFile(slot), slot);
  IndexRecord record{};
  EXPECT_EQ(ReadIndexRecord(slot, &record), 0);
  record.is_new = 0;
  // A cleared mark in the caller's record must not reach the disk: the entry's byte 16 is expected
  // to be 1 regardless.
  record.record_mark = 0;
  EXPECT_EQ(WriteIndexRecord(slot, record), 0);
  MailboxClose(slot, false);
  index = FileBytes("ALICE0/MAILBOX.IDX");
  EXPECT_EQ(index[kIndexHeaderSize + 100], 0x5A);
  EXPECT_EQ(index[kIndexHeaderSize + 16], 1) << "the record mark is set";
  // The record starts 16 bytes into the entry and is_new lies 64 bytes into the record. The file
  // name at offset 2 ends at its NUL, which is where the string below stops.
  EXPECT_EQ(index[kIndexHeaderSize + 16 + 64], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&index[kIndexHeaderSize + 2])), "AAAAAAAB");
}

// Letters are raised to upper case, while the dot, the space and the byte E9 each become an
// underscore. The names count in base 26 with a carry to the left: AAAAAAAZ gives AAAAAABA, and
// ZZZZZZZZ wraps to AAAAAAAA.
TEST(MailboxNames, SanitiseAndNextFileName) {
  char name[] = "a.b smith\xE9";
  SanitiseOwnerName(name);
  EXPECT_STREQ(name, "A_B_SMITH_");
  struct Case {
    const char* before;
    const char* after;
  };
  for (const Case& c : {Case{"AAAAAAAA", "AAAAAAAB"}, Case{"AAAAAAAZ", "AAAAAABA"}, Case{"AZZZZZZZ", "BAAAAAAA"},
                        Case{"ZZZZZZZZ", "AAAAAAAA"}}) {
    char text[9];
    std::strcpy(text, c.before);
    NextMessageFileName(text);
    EXPECT_STREQ(text, c.after) << c.before;
  }
}

// An open slot keeps the index from other processes until CloseIndexFile releases it. The slot
// itself stays open and can still be closed normally afterwards.
TEST_F(MailboxStoreTest, AnIndexHeldByAnotherProcessFailsWithTheSharingError) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  const Bytes before = FileBytes("ALICE0/MAILBOX.IDX");
  const pid_t child = fork();
  if (child == 0) {
    // The other client: its open must fail while this one holds MAILBOX.IDX.
    MailboxSlot* other = OpenMailbox("ALICE", kPath, false);
    // The child reports through its exit status, and _exit keeps it from running the parent's test
    // teardown and flushing copied output buffers.
    _exit(other == nullptr && mailbox_last_error == FERR_SHARING_VIOLATION ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CloseIndexFile(slot);
  // The refused open must have left the index untouched.
  EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX"), before);
  // Between operations the index is free for the other client.
  const pid_t second = fork();
  if (second == 0) {
    MailboxSlot* other = OpenMailbox("ALICE", kPath, false);
    _exit(other != nullptr ? 0 : 1);
  }
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  MailboxClose(slot, false);
}

// Stores an enciphered message with a disk attachment, reads it back so that the attachment refers
// to its place in the mailbox, then writes it out again unenciphered.
TEST_F(MailboxStoreTest, StoredAttachmentIsForwardedFromItsMailboxDeciphered) {
  std::filesystem::create_directories(drives_.c() / "DATA");
  std::ofstream(drives_.c() / "DATA" / "NOTE.TXT", std::ios::binary) << "attached bytes";
  MessageRecord sent;
  InitMessageRecord(&sent);
  std::strcpy(sent.from_name, "BOB");
  std::strcpy(sent.subject, "Notes");
  std::strcpy(sent.password, "PW");
  sent.cipher_mode = CIPHER_MODE_CHAINED;
  sent.attachment_count = 1;
  sent.attachments = AllocBlock(sizeof(AttachmentEntry));
  auto* entry = static_cast<AttachmentEntry*>(LockBlock(sent.attachments));
  std::strcpy(entry->name, "NOTE.TXT");
  std::strcpy(entry->path, "C:\\DATA\\NOTE.TXT");
  UnlockBlock(sent.attachments);

  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(AddMessage(slot), 0);
  // The stream writer takes its cipher state from writing_cipher, so this has to precede the
  // records.
  PrepareCipher(sent.cipher_mode, sent.password, &writing_cipher);
  ASSERT_EQ(WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &sent, 0, 0), 0);
  IndexRecord index_record{};
  MakeIndexRecord(sent, &index_record);
  EXPECT_EQ(index_record.index_flags, IDXF_ATTACHMENTS);
  ASSERT_EQ(WriteIndexRecord(slot, index_record), 0);
  ReleaseMessageRecord(&sent);

  MessageRecord stored;
  // Reading the stored message asks for the password, so the answer must be queued beforehand.
  recording_shell::QueueAnswer("PW");
  ASSERT_EQ(ReadStoredMessage(slot, 0, &stored), 0);
  ASSERT_EQ(stored.attachment_count, 1);
  // Copies the entry out, so the checks below do not depend on the block staying locked. With
  // stored at 1, in_mailbox is the union member in use.
  const AttachmentEntry kept = *static_cast<AttachmentEntry*>(GlobalLock(stored.attachments));
  GlobalUnlock(stored.attachments);
  EXPECT_EQ(kept.stored, 1);
  EXPECT_STREQ(kept.in_mailbox.mailbox_name, "ALICE");
  EXPECT_EQ(kept.in_mailbox.message_index, 0);
  MailboxClose(slot, false);

  // Forwarded in the clear: the P record comes from ALICE's message, deciphered.
  PrepareCipher(stored.cipher_mode, stored.password, &reading_cipher);
  // Cleared after reading_cipher was prepared from it. The other way round, the attachment would
  // be read with mode 0 and come out still enciphered.
  stored.cipher_mode = 0;
  PrepareCipher(0, "", &writing_cipher);
  stream_fixture::MemoryFile forwarded;
  ASSERT_EQ(WriteMessageStreamRecords(forwarded.Channel(), &stored, 0, 0), 0);
  ReleaseMessageRecord(&stored);
  // Fetching the attachment needs ALICE's mailbox again, though the test closed its slot; whatever
  // was opened for that must be closed by now.
  EXPECT_EQ(OpenMailboxSlots(), 0);
  bool found = false;
  for (const stream_fixture::ParsedRecord& record : stream_fixture::Parse(forwarded.Contents())) {
    if (record.tag != 'P') continue;
    found = true;
    EXPECT_EQ(record.flags, 0);
    // The body is the descriptor followed by the data, and "attached bytes" is 14 characters long.
    ASSERT_EQ(record.body.size(), kAttachmentDescriptorSize + 14);
    EXPECT_EQ(std::string(record.body.begin(), record.body.begin() + 8), "NOTE.TXT");
    EXPECT_EQ(std::string(record.body.begin() + kAttachmentDescriptorSize, record.body.end()), "attached bytes");
  }
  // Without this, a stream lacking a P record would pass, since the loop would check nothing.
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

// lstat looks at a link itself, not its target. The mask drops the file type but keeps the
// set-group-ID bit, which the 02775 case needs.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A blocked open kills the test (SIGALRM) instead of hanging it.
struct Watchdog {
  Watchdog() { alarm(20); }
  // Cancels the pending alarm so that it cannot fire during a later test.
  ~Watchdog() { alarm(0); }
};

// Sets the umask for the length of a test.
class Umask {
 public:
  // umask returns the previous mask while setting the new one. The mask belongs to the whole
  // process, so it must be put back.
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }

 private:
  mode_t saved_;
};

// A new directory takes the folder's mode without the bits for others, and files also lose the
// execute bits: 0755 gives 0750 and 0640. Umask 022 would cut 0660 to 0640, so the exact modes
// show that it has no say.
TEST_F(MailboxStoreTest, NewFoldersAndFilesTakeTheFoldersOwnerAndGroupBitsWhateverTheUmask) {
  const Umask world_readable(022);
  struct Case {
    mode_t mail;       // the mailbox folder's mode
    mode_t directory;  // a new mailbox's directory
    mode_t file;       // its index and message files
  };
  const Case cases[] = {{0700, 0700, 0600}, {0755, 0750, 0640}, {02775, 02770, 0660}, {0777, 0770, 0660}};
  for (const Case& c : cases) {
    const std::string what = "folder mode 0" + std::to_string(c.mail);
    // Removing the mailbox makes each round create it afresh under the folder mode being tested.
    std::filesystem::remove_all(Host("ALICE0"));
    ASSERT_EQ(chmod(Host("").c_str(), c.mail), 0);
    MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
    ASSERT_NE(slot, nullptr) << what;
    Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
    Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1));
    DeleteMessage(slot, 0);
    MailboxClose(slot, true);  // the compacted index is a new file
    EXPECT_EQ(ModeOf(Host("ALICE0")), c.directory) << what;
    EXPECT_EQ(ModeOf(Host("ALICE0/MAILBOX.IDX")), c.file) << what;
    EXPECT_EQ(ModeOf(Host("ALICE0/AAAAAAAC")), c.file) << what;
  }
}

// AAAAAAAC, AAAAAAAD and AAAAAAAE are taken by a link, a FIFO and a dangling link, so the second
// message lands in AAAAAAAF. Its entry number is still 1, as skipped names use up no entries.
TEST_F(MailboxStoreTest, ALinkOrFifoAtTheNextMessageNameIsPassedOverNeverOpened) {
  const std::filesystem::path outside = drives_.MakeFile("PRECIOUS.TXT", "precious");
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  std::filesystem::create_symlink(outside, Host("ALICE0/AAAAAAAC"));
  ASSERT_EQ(mkfifo(Host("ALICE0/AAAAAAAD").c_str(), 0600), 0);
  std::filesystem::create_symlink(Host("ALICE0/GONE"), Host("ALICE0/AAAAAAAE"));  // dangling
  EXPECT_EQ(Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1)), 1);
  MailboxClose(slot, false);

  EXPECT_EQ(FileBytes("../PRECIOUS.TXT"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  // Creating a file through the dangling link would have made GONE appear.
  EXPECT_FALSE(std::filesystem::exists(Host("ALICE0/GONE")));
  EXPECT_EQ(FileBytes("ALICE0/AAAAAAAF"), Bytes({'b', 'o', 'd', 'y'}));
  const IndexHeader header = DecodeIndexHeader(FileBytes("ALICE0/MAILBOX.IDX").data());
  EXPECT_EQ(header.count, 2u);
  EXPECT_STREQ(header.last_name, "AAAAAAAF");
}

TEST_F(MailboxStoreTest, AFifoOrLinkWhereTheStoreExpectsItsOwnFileIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally waits for a writer, and there is none here.
  const Watchdog watchdog;
  const std::filesystem::path outside = drives_.MakeFile("OUTSIDE.TXT", "not mail");
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1));
  std::filesystem::remove(Host("ALICE0/AAAAAAAB"));
  ASSERT_EQ(mkfifo(Host("ALICE0/AAAAAAAB").c_str(), 0600), 0);
  std::filesystem::remove(Host("ALICE0/AAAAAAAC"));
  std::filesystem::create_symlink(outside, Host("ALICE0/AAAAAAAC"));
  EXPECT_LT(SelectMessage(slot, 0), 0) << "a FIFO is no message";
  EXPECT_LT(SelectMessage(slot, 1), 0) << "a link is not followed";
  MailboxClose(slot, false);

  // The real index is kept under another name so that the link made below leads to a valid one;
  // the refusal is then due to the link itself.
  std::filesystem::rename(Host("ALICE0/MAILBOX.IDX"), Host("ALICE0/REAL.IDX"));
  ASSERT_EQ(mkfifo(Host("ALICE0/MAILBOX.IDX").c_str(), 0600), 0);
  EXPECT_EQ(OpenMailbox("ALICE", kPath, false), nullptr);
  std::filesystem::remove(Host("ALICE0/MAILBOX.IDX"));
  std::filesystem::create_symlink(Host("ALICE0/REAL.IDX"), Host("ALICE0/MAILBOX.IDX"));
  EXPECT_EQ(OpenMailbox("ALICE", kPath, false), nullptr);
}

// Closing the slot abandons the unfinished add: its file is deleted and the header's last name has
// not moved on, so the next add gets entry 1 and AAAAAAAC again.
TEST_F(MailboxStoreTest, AnAddGivenUpBeforeItsRecordLeavesNeitherEntryNorFile) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  ASSERT_EQ(AddMessage(slot), 1);
  EXPECT_EQ(WriteMessageBytes(slot, "half", 4), 4);
  EXPECT_EQ(List(slot, AllMessages()), std::vector<int>{0}) << "not counted before its record";
  MailboxClose(slot, false);
  EXPECT_FALSE(std::filesystem::exists(Host("ALICE0/AAAAAAAC")));
  slot = OpenMailbox("ALICE", kPath, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1)), 1);
  EXPECT_EQ(List(slot, AllMessages()), (std::vector<int>{1, 0}));
  MailboxClose(slot, false);
  EXPECT_EQ(FileBytes("ALICE0/AAAAAAAC"), Bytes({'b', 'o', 'd', 'y'}));
}

TEST_F(MailboxStoreTest, TheIndexACompactionReplacedIsMarkedForWhoeverStillHoldsIt) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  Add(slot, "BOB", "one", MakeMailDate(1991, 1, 1));
  Add(slot, "BOB", "two", MakeMailDate(1991, 1, 1));
  DeleteMessage(slot, 0);
  // Another client that opened the old file just before the rename reads it afterwards.
  std::ifstream old_index(Host("ALICE0/MAILBOX.IDX"), std::ios::binary);
  ASSERT_EQ(CompactMailbox(slot), 0);
  EXPECT_EQ(List(slot, AllMessages()), std::vector<int>{0}) << "the slot works on the new index";
  MailboxClose(slot, false);
  std::vector<char> old_header(kIndexHeaderSize);
  // The stream still refers to the old file after the rename, and this is its first read, so it
  // sees the mark that compaction left there.
  old_index.read(old_header.data(), static_cast<std::streamsize>(old_header.size()));
  EXPECT_EQ(static_cast<BYTE>(old_header[kIndexFormatMarkAt]), kIndexReplacedMark);
  EXPECT_EQ(FileBytes("ALICE0/MAILBOX.IDX")[kIndexFormatMarkAt], kIndexFormatMark);
}

}  // namespace

namespace {

// FindMarkedEntry searches back from the newest entry over the given number of entries. With four
// entries, a look-back of 4 reaches entry 0, while 3 stops at entry 1.
TEST_F(MailboxStoreTest, AMarkedEntryIsFoundAmongTheNewestOnesUntilCompactionDropsIt) {
  MailboxSlot* slot = OpenMailbox("ALICE", kPath, true);
  ASSERT_NE(slot, nullptr);
  BYTE marks[4][kIndexEntryTailSize] = {};
  for (int i = 0; i < 4; ++i) {
    marks[i][0] = static_cast<BYTE>('a' + i);
    ASSERT_EQ(AddMessage(slot), i);
    // Entry i is not counted yet, but an add in progress may be marked. Entry 4 is refused below
    // because no add is under way then.
    ASSERT_EQ(MarkEntry(slot, static_cast<int16_t>(i), marks[i]), 0) << "the entry being added";
    IndexRecord record{};
    ASSERT_EQ(WriteIndexRecord(slot, record), 0);
  }
  EXPECT_EQ(FindMarkedEntry(slot, marks[3], 4), 3);
  EXPECT_EQ(FindMarkedEntry(slot, marks[0], 4), 0);
  EXPECT_EQ(FindMarkedEntry(slot, marks[0], 3), MERR_NO_MORE) << "older than the look-back";
  BYTE unknown[kIndexEntryTailSize] = {'z'};
  EXPECT_EQ(FindMarkedEntry(slot, unknown, 100), MERR_NO_MORE);
  EXPECT_EQ(MarkEntry(slot, 4, unknown), MERR_NO_MORE) << "past the counted entries";
  // A counted entry takes a new mark; a deleted one is still found until compaction.
  ASSERT_EQ(MarkEntry(slot, 0, unknown), 0);
  EXPECT_EQ(FindMarkedEntry(slot, unknown, 100), 0);
  ASSERT_EQ(DeleteMessage(slot, 1), 0);
  EXPECT_EQ(FindMarkedEntry(slot, marks[1], 4), 1);
  // Compaction drops entry 1, so entries 0, 2 and 3 become 0, 1 and 2, and the mark of old entry 2
  // is then found at 1.
  MailboxClose(slot, true);

  slot = OpenMailbox("ALICE", kPath, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(FindMarkedEntry(slot, marks[1], 10), MERR_NO_MORE) << "compaction dropped the deleted entry";
  EXPECT_EQ(FindMarkedEntry(slot, marks[2], 10), 1) << "and moved the next one up with its mark";
  MailboxClose(slot, false);
}

}  // namespace

// Two clients on one mailbox, as two processes: a writer adds messages the way incoming mail
// does (index held from AddMessage to WriteIndexRecord) while a reader lists the mailbox and
// reads every message it lists. Each side retries when the other holds MAILBOX.IDX. At the
// end every added message must have been stored once and whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "files/file_errors.h"
#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"
#include "shell/errors.h"

namespace {

constexpr char kPath[] = "C:\\MAIL\\";
constexpr int kMessages = 300;

std::string BodyOf(int number) { return "message " + std::to_string(number) + std::string(200 + number % 50, '.'); }

// Opens the mailbox, waiting while the other process holds the index.
MailboxSlot* OpenWhenFree(bool create) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (MailboxSlot* slot = OpenMailbox("SHARED", kPath, create)) return slot;
    if (mailbox_last_error != FERR_SHARING_VIOLATION) return nullptr;
    usleep(200);
  }
  return nullptr;
}

// The writer: one message per opening, closed between messages so the reader gets in.
int RunWriter() {
  for (int number = 0; number < kMessages; ++number) {
    MailboxSlot* slot = OpenWhenFree(true);
    if (slot == nullptr) return 10;
    if (AddMessage(slot) < 0) return 11;
    const std::string body = BodyOf(number);
    if (WriteMessageBytes(slot, body.data(), static_cast<WORD>(body.size())) != static_cast<int>(body.size())) return 12;
    IndexRecord record{};
    std::snprintf(record.subject, sizeof record.subject, "%d", number);
    std::strcpy(record.from_name, "WRITER");
    record.is_new = 1;
    if (WriteIndexRecord(slot, record) < 0) return 13;
    MailboxClose(slot, false);
  }
  return 0;
}

// One pass of the reader: every listed entry has its record and its whole message file.
// Returns the subjects seen, or an empty set with `*broken` set.
std::set<int> ReadPass(bool* broken) {
  std::set<int> seen;
  MailboxSlot* slot = OpenWhenFree(false);
  if (slot == nullptr) return seen;  // not created yet
  IndexRecord record{};
  std::set<int> indexes;
  for (int n = FirstMessage(slot, AllMessages(), &record); n >= 0; n = NextMessage(slot, AllMessages(), &record)) {
    const LONG cursor = slot->current_index;
    const int number = std::atoi(record.subject);
    if (record.record_mark != 1 || !indexes.insert(n).second || !seen.insert(number).second) *broken = true;
    if (SelectMessage(slot, static_cast<int16_t>(n)) != 0) *broken = true;
    char body[512] = {};
    const std::string expected = BodyOf(number);
    if (ReadMessageBytes(slot, body, sizeof body) != static_cast<int>(expected.size()) || expected != body) *broken = true;
    CloseMessageFile(slot);
    slot->current_index = cursor;
  }
  MailboxClose(slot, false);
  return seen;
}

TEST(MailboxProcesses, WriterAndReaderSeeEveryMessageOnceAndWhole) {
  platform::dos::ScratchDrives drives;
  std::filesystem::create_directories(drives.c() / "MAIL");
  const pid_t writer = fork();
  if (writer == 0) _exit(RunWriter());

  bool broken = false;
  size_t most_seen = 0;
  int passes = 0;
  int status = 0;
  for (;;) {
    const std::set<int> seen = ReadPass(&broken);
    ASSERT_FALSE(broken) << "a listed message was incomplete or listed twice, pass " << passes;
    EXPECT_GE(seen.size(), most_seen) << "messages never disappear";
    most_seen = std::max(most_seen, seen.size());
    ++passes;
    if (waitpid(writer, &status, WNOHANG) == writer) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
  const std::set<int> last = ReadPass(&broken);
  EXPECT_FALSE(broken);
  ASSERT_EQ(last.size(), static_cast<size_t>(kMessages));
  EXPECT_EQ(*last.begin(), 0);
  EXPECT_EQ(*last.rbegin(), kMessages - 1);
  EXPECT_GT(passes, 1) << "the reader ran while the writer wrote";
}

}  // namespace

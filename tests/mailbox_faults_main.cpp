// The mailbox store under faults: a child process (this program again, with the fault library
// preloaded) compacts a mailbox or adds a message while one chosen write, pwrite, fsync, rename
// or open fails, or while the child is killed at that call. Afterwards the mailbox must list exactly
// the messages it held, or those and the new one whole, each once; no two entries may name one
// message file, so deleting one never takes another's file; and the mailbox must go on working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/fault_child.h"
#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPath[] = "C:\\MAIL\\";
constexpr char kOwner[] = "ALICE";

std::string BodyOf(const std::string& subject) { return "the body of " + subject; }

// Adds one whole message; false when any step fails.
bool AddWhole(MailboxSlot* slot, const std::string& subject) {
  if (AddMessage(slot) < 0) return false;
  const std::string body = BodyOf(subject);
  if (WriteMessageBytes(slot, body.data(), static_cast<WORD>(body.size())) != static_cast<int>(body.size())) return false;
  IndexRecord record{};
  std::strcpy(record.from_name, "BOB");
  std::snprintf(record.subject, sizeof record.subject, "%s", subject.c_str());
  record.is_new = 1;
  return WriteIndexRecord(slot, record) >= 0;
}

// The children's work, done only when the test runs as the child of a fault test.
TEST(MailboxFaultChild, Compacts) {
  if (!fault_child::InChild()) GTEST_SKIP() << "run by the fault tests";
  MailboxSlot* slot = OpenMailbox(kOwner, kPath, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(CompactMailbox(slot), 0);
  MailboxClose(slot, false);
}

TEST(MailboxFaultChild, Adds) {
  if (!fault_child::InChild()) GTEST_SKIP() << "run by the fault tests";
  MailboxSlot* slot = OpenMailbox(kOwner, kPath, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(AddWhole(slot, "new message"));
  MailboxClose(slot, false);
}

TEST(MailboxFaultChild, Creates) {
  if (!fault_child::InChild()) GTEST_SKIP() << "run by the fault tests";
  MailboxSlot* slot = OpenMailbox("CAROL", kPath, true);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(AddWhole(slot, "first"));
  MailboxClose(slot, false);
}

constexpr int kFailed = 1;   // the child's test failed: the fault was seen
constexpr int kKilled = 128 + 9;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fault {
  const char* op;
  int at;
  const char* action;
};

std::string Describe(const Fault& fault) { return std::string(fault.op) + ":" + std::to_string(fault.at) + ":" + fault.action; }

class MailboxFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(mail());
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);  // the fault library comes first
  }

  fs::path mail() const { return drives_.c() / "MAIL"; }
  fs::path box() const { return mail() / "ALICE0"; }

  // A mailbox of `count` messages "m0" ... with the given ones deleted (not compacted), kept
  // aside so each fault starts from the same files.
  void MakeMailbox(int count, const std::set<int>& deleted) {
    MailboxSlot* slot = OpenMailbox(kOwner, kPath, true);
    ASSERT_NE(slot, nullptr);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(AddWhole(slot, "m" + std::to_string(i)));
    for (int i : deleted) ASSERT_EQ(DeleteMessage(slot, static_cast<int16_t>(i)), 0);
    MailboxClose(slot, false);
    for (int i = 0; i < count; ++i) {
      if (deleted.count(i) == 0) held_.push_back("m" + std::to_string(i));
    }
    fs::copy(box(), drives_.base() / "pristine", fs::copy_options::recursive);
  }

  void Restore() {
    fs::remove_all(box());
    fs::copy(drives_.base() / "pristine", box(), fs::copy_options::recursive);
  }

  // Runs the child test under the fault: 0 done, kFailed, or kKilled.
  int RunFaulted(const char* child_test, const Fault& fault) {
    return fault_child::Run(std::string("MailboxFaultChild.") + child_test, Describe(fault), mail().string());
  }

  // What the index lists, checked entry by entry: every counted entry is live with its record
  // written and its own whole message file. The subjects, sorted.
  std::vector<std::string> Listed(const std::string& what) {
    std::vector<std::string> subjects;
    MailboxSlot* slot = OpenMailbox(kOwner, kPath, false);
    EXPECT_NE(slot, nullptr) << what;
    if (slot == nullptr) return subjects;
    IndexHeader header{};
    EXPECT_EQ(ReadIndexHeader(slot, &header), 0) << what;
    std::set<std::string> files;
    for (DWORD n = 0; n < header.count; ++n) {
      IndexEntry entry{};
      EXPECT_EQ(ReadIndexEntry(slot, n, &entry), 0) << what;
      if (entry.deleted != 0) continue;
      EXPECT_EQ(entry.record.record_mark, 1) << what << ": a counted entry without its record";
      EXPECT_TRUE(files.insert(entry.file_name).second) << what << ": two entries name " << entry.file_name;
      EXPECT_EQ(Contents(box() / entry.file_name), BodyOf(entry.record.subject)) << what;
      subjects.push_back(entry.record.subject);
    }
    int listed = 0;
    IndexRecord record{};
    for (int n = FirstMessage(slot, AllMessages(), &record); n >= 0; n = NextMessage(slot, AllMessages(), &record)) ++listed;
    EXPECT_EQ(listed, static_cast<int>(subjects.size())) << what;
    MailboxClose(slot, false);
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  std::vector<std::string> Held(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> all = held_;
    all.insert(all.end(), extra.begin(), extra.end());
    std::sort(all.begin(), all.end());
    return all;
  }

  // The mailbox still works: a message is added, one is deleted without taking another's
  // file, and a compaction keeps the rest.
  void StillWorks(const std::string& what) {
    std::vector<std::string> expected = Listed(what);
    MailboxSlot* slot = OpenMailbox(kOwner, kPath, false);
    ASSERT_NE(slot, nullptr) << what;
    ASSERT_TRUE(AddWhole(slot, "later")) << what;
    IndexRecord record{};
    const int newest = FirstMessage(slot, AllMessages(), &record);
    ASSERT_GE(newest, 0) << what;
    ASSERT_EQ(DeleteMessage(slot, static_cast<int16_t>(newest)), 0) << what;
    MailboxClose(slot, true);
    EXPECT_EQ(Listed(what + ", then added, deleted and compacted"), expected);
  }

  bool TemporaryLeft() const {
    for (const auto& entry : fs::directory_iterator(box())) {
      if (entry.path().filename().string().rfind(".tmp-", 0) == 0) return true;
    }
    return false;
  }

  platform::dos::ScratchDrives drives_;
  std::vector<std::string> held_;
};

std::vector<Fault> Faults(std::initializer_list<std::pair<const char*, int>> calls) {
  std::vector<Fault> faults;
  for (const auto& [op, most] : calls) {
    for (int at = 1; at <= most; ++at) {
      for (const char* action : {"enospc", "eio", "kill"}) faults.push_back({op, at, action});
    }
  }
  return faults;
}

TEST_F(MailboxFaultTest, NoFaultDuringCompactionDamagesTheIndex) {
  MakeMailbox(20, {1, 4, 5, 10, 19});
  const std::string before = Contents(box() / "MAILBOX.IDX");
  std::map<std::string, int> struck;  // faults per op that kept the compaction from finishing
  for (const Fault& fault : Faults({{"write", 3}, {"pwrite", 2}, {"fsync", 3}, {"rename", 2}, {"open", 5}})) {
    Restore();
    const std::string what = "compaction under " + Describe(fault);
    const int status = RunFaulted("Compacts", fault);
    ASSERT_TRUE(status == 0 || status == kFailed || status == kKilled) << what << ": status " << status;
    if (status != 0) ++struck[fault.op];
    const std::string after = Contents(box() / "MAILBOX.IDX");
    if (status == kFailed) {
      // A failure the child saw leaves either the old index as it was or the new one in place.
      EXPECT_TRUE(after == before || after.size() == 16 * kIndexEntrySize) << what;
    }
    EXPECT_EQ(Listed(what), Held()) << what;
    StillWorks(what);
    EXPECT_FALSE(TemporaryLeft()) << what << ": the next compaction sweeps what a killed one left";
  }
  for (const char* op : {"write", "pwrite", "fsync", "rename", "open"}) EXPECT_GT(struck[op], 0) << op << " was never struck";
}

TEST_F(MailboxFaultTest, NoFaultDuringAnAddLeavesAGhostEntry) {
  MakeMailbox(3, {});
  std::map<std::string, int> struck;
  for (const Fault& fault : Faults({{"write", 5}, {"pwrite", 5}, {"open", 4}})) {
    Restore();
    const std::string what = "add under " + Describe(fault);
    const int status = RunFaulted("Adds", fault);
    ASSERT_TRUE(status == 0 || status == kFailed || status == kKilled) << what << ": status " << status;
    if (status != 0) ++struck[fault.op];
    const std::vector<std::string> listed = Listed(what);
    if (status == 0) {
      EXPECT_EQ(listed, Held({"new message"})) << what;
    } else {
      EXPECT_TRUE(listed == Held() || listed == Held({"new message"})) << what;
    }
    if (status == kFailed) {
      // A failure the add saw leaves no message file behind either.
      EXPECT_EQ(std::distance(fs::directory_iterator(box()), fs::directory_iterator()),
                static_cast<long>(listed.size()) + 1)
          << what;
    }
    StillWorks(what);
  }
  // The DOS services write with pwrite; write is counted too, for whatever writes with it.
  for (const char* op : {"pwrite", "open"}) EXPECT_GT(struck[op], 0) << op << " was never struck";
}

TEST_F(MailboxFaultTest, AMailboxIsMadeWholeOrNotAtAll) {
  std::map<std::string, int> struck;
  const fs::path carol = mail() / "CAROL0";
  for (const Fault& fault : Faults({{"write", 2}, {"pwrite", 4}, {"fsync", 4}, {"rename", 2}, {"open", 5}})) {
    fs::remove_all(carol);
    const std::string what = "a new mailbox under " + Describe(fault);
    const int status = RunFaulted("Creates", fault);
    ASSERT_TRUE(status == 0 || status == kFailed || status == kKilled) << what << ": status " << status;
    if (status != 0) ++struck[fault.op];
    EXPECT_TRUE(!fs::exists(carol) || fs::exists(carol / "MAILBOX.IDX")) << what << ": a mailbox without its index";
    // Whatever happened, the mailbox can be opened and filled now.
    MailboxSlot* slot = OpenMailbox("CAROL", kPath, true);
    ASSERT_NE(slot, nullptr) << what;
    EXPECT_TRUE(AddWhole(slot, "second")) << what;
    if (status == kKilled) {
      // A compaction sweeps what the killed client left while making the mailbox.
      ASSERT_EQ(DeleteMessage(slot, 0), 0) << what;
      MailboxClose(slot, true);
      for (const auto& entry : fs::directory_iterator(mail())) {
        EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << what << ": " << entry.path();
      }
    } else {
      MailboxClose(slot, false);
    }
  }
  for (const char* op : {"write", "fsync", "rename", "open"}) EXPECT_GT(struck[op], 0) << op << " was never struck";
}

}  // namespace

// The desktop files behind hooks, task handles and shared areas: what each keeps, across
// processes, and how each treats damage (refused or ignored, and never written over).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/hook_table.h"
#include "platform/desktop/private_files.h"
#include "platform/desktop/shared_area.h"
#include "platform/desktop/task_handles.h"
#include "platform/desktop/test_tasks.h"

namespace platform::desktop {
namespace {

using testing::ChildTask;
using testing::TempDesktop;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened yields an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the contents are in the
// file before the caller goes on.
void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// A desktop directory that exists.
struct Directory : TempDesktop {
  // The base is built first, so path() is already valid here. These tests use the files directly
  // and never join a desktop, so the directory has to be made for them.
  Directory() { PreparePrivateDirectory(path()); }
};

// Gives the identity of a real process that has ended. The child stays a zombie until waitpid,
// which keeps its pid from being reused and its start time readable; reaping it before
// ReadTaskStart would lose both. _Exit keeps the child from running the test program's exit
// handlers.
TaskId EndedTask() {
  pid_t pid = fork();
  if (pid == 0) std::_Exit(0);
  TaskId task{static_cast<uint32_t>(pid), 0};
  bool ended = false;
  ReadTaskStart(task.pid, &task.start, &ended);
  waitpid(pid, nullptr, 0);
  return task;
}

TEST(SharedArea, EveryProcessMapsTheSameZeroedBytesOfAPrivateFile) {
  Directory desktop;
  std::unique_ptr<SharedArea> area;
  ASSERT_EQ(SharedArea::Open(desktop.path(), "Keys", 8, &area), DESKTOP_OK);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(area->data()[i], 0) << i;
  struct stat info;
  // The name was given as "Keys" but the file is area-KEYS: names are folded to upper case, so
  // spellings that differ only in case share one area.
  ASSERT_EQ(lstat((desktop.path() + "/area-KEYS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A child opens it by the same name and writes; the parent's mapping sees the word.
  ChildTask child([&](testing::Channel&) {
    // The child opens the area itself instead of using the mapping it was started with, so the
    // word has to travel through the file that both have mapped.
    std::unique_ptr<SharedArea> theirs;
    if (SharedArea::Open(desktop.path(), "Keys", 8, &theirs) != DESKTOP_OK) return 1;
    WriteSharedWord(theirs->data() + 2, 0xBEEF);
    return 0;
  });
  ASSERT_EQ(child.Wait(), 0);
  // The word fills bytes 2 and 3, so both sides must agree on the offset as well as on the value.
  EXPECT_EQ(ReadSharedWord(area->data() + 2), 0xBEEF);
}

TEST(SharedArea, ADamagedOrForeignFileIsRefusedAndLeftAsItIs) {
  Directory desktop;
  const std::string path = desktop.path() + "/area-KEYS";
  struct Case {
    const char* what;
    std::string contents;
    size_t asked;
  };
  std::string good(SharedArea::kHeaderSize + 8, '\0');
  // The header begins with the magic and the data size, 8, lowest byte first. The explicit length
  // is needed because the literal contains zero bytes, at which a plain conversion would stop.
  good.replace(0, 8, std::string("TLVS\x08\x00\x00\x00", 8));
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  const Case cases[] = {
      {"cut short", good.substr(0, 20), 8},
      {"another magic", bad_magic, 8},
      {"another size asked", good, 16},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.contents);
    std::unique_ptr<SharedArea> area;
    // Comparing the contents afterwards matters as much as the error: an open that repaired or
    // resized the file would destroy what another process may still hold mapped.
    EXPECT_EQ(SharedArea::Open(desktop.path(), "keys", c.asked, &area), DESKTOP_E_CORRUPT) << c.what;
    EXPECT_EQ(ReadFile(path), c.contents) << c.what;
  }
  // A link planted under the area's name is not followed.
  std::filesystem::remove(path);
  // The target does not exist, so an open that followed the link and created the file would give
  // itself away by making it. Any negative result will do as the refusal.
  const std::string elsewhere = desktop.root() + "/elsewhere";
  symlink(elsewhere.c_str(), path.c_str());
  std::unique_ptr<SharedArea> area;
  EXPECT_LT(SharedArea::Open(desktop.path(), "KEYS", 8, &area), 0);
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_EQ(SharedArea::Open(desktop.path(), "", 8, &area), DESKTOP_E_BAD_NAME);
  // The size 0 is unusual too, yet the name is what gets reported. A name with a path in it must
  // not reach a file outside the desktop directory.
  EXPECT_EQ(SharedArea::Open(desktop.path(), "../x", 0, &area), DESKTOP_E_BAD_NAME);
}

TEST(TaskHandles, UniqueAmongLiveTasksAndTheSameWhenAskedAgain) {
  Directory desktop;
  const TaskId self = SelfTask();
  const TaskId ended = EndedTask();
  HANDLE mine = 0, again = 0, gone = 0, reused = 0;
  ASSERT_EQ(TaskHandleOf(desktop.path(), self, &mine), DESKTOP_OK);
  ASSERT_EQ(TaskHandleOf(desktop.path(), self, &again), DESKTOP_OK);
  EXPECT_EQ(mine, again);
  ASSERT_EQ(TaskHandleOf(desktop.path(), ended, &gone), DESKTOP_OK);
  // Only a clash with the live task is ruled out. Whether the next ended task gets the same handle
  // as this one is left open.
  EXPECT_NE(gone, mine);
  // The ended task holds no handle another task can be refused for.
  TaskId other = EndedTask();
  ASSERT_EQ(TaskHandleOf(desktop.path(), other, &reused), DESKTOP_OK);
  EXPECT_NE(reused, mine);

  const std::string path = desktop.path() + "/tasks";
  WriteFile(path, "TLVT\x01\x00\x05\x00");  // five records promised, none there
  const std::string damaged = ReadFile(path);
  // Starts at 1 so that the 0 expected below proves that a failed call clears the handle.
  HANDLE none = 1;
  EXPECT_EQ(TaskHandleOf(desktop.path(), self, &none), DESKTOP_E_CORRUPT);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(ReadFile(path), damaged);
}

// Fills in all but the id, which Install hands out and reports. The tests ask for chains of type 2
// because of the value set here.
HookRecord Hook(const TaskId& owner, const char* name) {
  HookRecord r;
  r.type = 2;
  r.task = 7;
  r.owner = owner;
  r.export_name = name;
  r.library = "/lib/KEYWATCH.EXE";
  return r;
}

TEST(HookTable, TheNewestHookHeadsTheChainAndInstallingItsPreviousAgainRemovesIt) {
  Directory desktop;
  HookTable table(desktop.path());
  // The 99 shows that Install really writes 0 when there is no earlier hook, instead of leaving
  // the variable alone.
  uint32_t first = 0, second = 0, previous = 99;
  ASSERT_EQ(table.Install(Hook(SelfTask(), "ONE"), &first, &previous), DESKTOP_OK);
  EXPECT_EQ(previous, 0u);
  ASSERT_EQ(table.Install(Hook(SelfTask(), "TWO"), &second, &previous), DESKTOP_OK);
  EXPECT_EQ(previous, first);
  std::vector<HookRecord> chain;
  ASSERT_TRUE(table.Chain(2, &chain));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].export_name, "TWO");
  EXPECT_EQ(chain[1].export_name, "ONE");
  // The vector still holds two records from the call before, so this also shows that Chain empties
  // it. Having no hooks is a success, unlike a damaged file.
  EXPECT_TRUE(table.Chain(1, &chain) && chain.empty());  // another type

  // Another task cannot remove this task's hook; this task can.
  EXPECT_EQ(table.Reinstall(2, first, EndedTask()), DESKTOP_E_NO_WINDOW);
  EXPECT_EQ(table.Reinstall(2, first, SelfTask()), DESKTOP_OK);
  ASSERT_TRUE(table.Chain(2, &chain));
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].id, first);
}

TEST(HookTable, HooksOfEndedTasksAreDropped) {
  Directory desktop;
  HookTable table(desktop.path());
  uint32_t id = 0, previous = 0;
  // The install itself accepts an owner that has already ended; the record goes when the table is
  // next changed.
  ASSERT_EQ(table.Install(Hook(EndedTask(), "GONE"), &id, &previous), DESKTOP_OK);
  ASSERT_EQ(table.Install(Hook(SelfTask(), "HERE"), &id, &previous), DESKTOP_OK);
  EXPECT_EQ(previous, 0u);  // the ended task's hook went at this install
  std::vector<HookRecord> chain;
  ASSERT_TRUE(table.Chain(2, &chain));
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].export_name, "HERE");
}

TEST(HookTable, DamagedFilesAreIgnoredAndNeverWrittenOver) {
  HookRecord good = Hook(SelfTask(), "SEEKEY");
  good.id = 1;
  // The first argument is the next id to hand out, 2, one above the only id in use. Parsing this
  // intact text first shows that the damage causes the refusals below.
  const std::string whole = HookTable::Format(2, {good});
  uint32_t next = 0;
  std::vector<HookRecord> records;
  ASSERT_TRUE(HookTable::Parse(whole, &next, &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], good);

  HookRecord zero_id = good;
  zero_id.id = 0;
  struct Case {
    const char* what;
    std::string contents;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() - 1)},
      {"bytes left over", whole + "x"},
      {"another magic", "XLVH" + whole.substr(4)},
      {"id 0", HookTable::Format(2, {zero_id})},
      {"the same id twice", HookTable::Format(2, {good, good})},
      {"an empty export name", HookTable::Format(2, {Hook(SelfTask(), "")})},
  };
  Directory desktop;
  const std::string path = desktop.path() + "/hooks";
  for (const Case& c : cases) {
    EXPECT_FALSE(HookTable::Parse(c.contents, &next, &records)) << c.what;
    WriteFile(path, c.contents);
    // A new table for each case, so nothing read from an earlier file can answer for this one.
    HookTable table(desktop.path());
    std::vector<HookRecord> chain;
    EXPECT_FALSE(table.Chain(2, &chain)) << c.what;
    EXPECT_TRUE(chain.empty()) << c.what;
    uint32_t id = 0, previous = 0;
    // An install has to read the old records before it can add one. Refusing here keeps the
    // damaged file byte for byte, where starting again from an empty table would wipe out the
    // hooks of other tasks.
    EXPECT_EQ(table.Install(Hook(SelfTask(), "NEW"), &id, &previous), DESKTOP_E_CORRUPT) << c.what;
    EXPECT_EQ(ReadFile(path), c.contents) << c.what;
  }
}

}  // namespace
}  // namespace platform::desktop

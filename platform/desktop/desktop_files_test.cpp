// The shared files of the desktop directory: the private directory itself, the window table,
// the atom table and the clipboard index, and how each treats damage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop/atom_table.h"
#include "platform/desktop/clipboard_store.h"
#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/private_files.h"
#include "platform/desktop/task_identity.h"
#include "platform/desktop/test_tasks.h"
#include "platform/desktop/window_table.h"

namespace platform::desktop {
namespace {

using testing::TempDesktop;

// A task that has ended: a reaped child.
TaskId EndedTask() {
  // The child leaves through _Exit, so it runs none of the exit handlers and static destructors it
  // inherited from the test program.
  pid_t pid = fork();
  if (pid == 0) std::_Exit(0);
  TaskId task;
  bool ended = false;
  task.pid = static_cast<uint32_t>(pid);
  // The start must be read before waitpid: an unreaped child, running or zombie, still keeps its
  // pid, while after the reaping the kernel has nothing left to report and may give the number to
  // another process.
  ReadTaskStart(task.pid, &task.start, &ended);
  waitpid(pid, nullptr, 0);
  return task;
}

// Replaces the whole file. The stream is a temporary that is destroyed at the end of the
// statement, so the bytes are written and the file is closed before the function returns.
void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// A file that cannot be opened reads as an empty string, not as a failure.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DesktopFiles, DirectoryMustBePrivateToTheUser) {
  TempDesktop temp;
  ASSERT_EQ(PreparePrivateDirectory(temp.path()), DESKTOP_OK);
  struct stat info;
  ASSERT_EQ(stat(temp.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  chmod(temp.path().c_str(), 0750);
  EXPECT_EQ(PreparePrivateDirectory(temp.path()), DESKTOP_E_UNSAFE_DIRECTORY) << "open to the group";
  // The mode goes back to 0700 so that the link below points at a directory that passes by itself,
  // and the link is the one thing left to refuse.
  chmod(temp.path().c_str(), 0700);

  std::string link = temp.root() + "/link";
  ASSERT_EQ(symlink(temp.path().c_str(), link.c_str()), 0);
  EXPECT_EQ(PreparePrivateDirectory(link), DESKTOP_E_UNSAFE_DIRECTORY) << "a symbolic link";

  std::string file = temp.root() + "/file";
  WriteFile(file, "x");
  EXPECT_EQ(PreparePrivateDirectory(file), DESKTOP_E_UNSAFE_DIRECTORY) << "not a directory";
  // The parent is missing as well, so the directory cannot be made. That is an I/O failure:
  // nothing exists whose owner or mode could be judged.
  EXPECT_EQ(PreparePrivateDirectory(temp.root() + "/missing/deeper"), DESKTOP_E_IO);

  // Giving a directory away needs root, so the check of a foreign owner is skipped for other
  // users. The mode is still 0700, which leaves the owner as the one difference.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(temp.path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(PreparePrivateDirectory(temp.path()), DESKTOP_E_UNSAFE_DIRECTORY) << "another user's";
  }
}

TEST(DesktopFiles, DirectoryComesFromTheSettingThenTheRuntimeDirectory) {
  // The order of precedence is the argument, the setting, the runtime directory and last /tmp.
  // Both variables are unset afterwards and not restored, so tests that run later in this process
  // see neither.
  EXPECT_EQ(ResolveDesktopDirectory("/given"), "/given");
  setenv("TALVO_DESKTOP", "/from/setting", 1);
  EXPECT_EQ(ResolveDesktopDirectory(""), "/from/setting");
  unsetenv("TALVO_DESKTOP");
  setenv("XDG_RUNTIME_DIR", "/run/user/5", 1);
  EXPECT_EQ(ResolveDesktopDirectory(""), "/run/user/5/talvo");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ResolveDesktopDirectory(""), "/tmp/talvo-" + std::to_string(geteuid()));
}

TEST(DesktopFiles, StatLineIsReadFromTheLastParenthesis) {
  uint64_t start = 0;
  char state = 0;
  // These are the fields after the state, which is field 3 of a stat line. Counting on from 4, the
  // value 987654 is field 22, the start time.
  std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 10";
  // The command name here is "a) b) (c". A parser that stopped at the first closing parenthesis
  // would take b for the state and miscount the fields behind it.
  ASSERT_TRUE(ParseStatLine("123 (a) b) (c) S" + tail, &start, &state));
  EXPECT_EQ(start, 987654u);
  EXPECT_EQ(state, 'S');
  // Two fields follow the state, so field 22 is not there and the line is refused as a whole.
  EXPECT_FALSE(ParseStatLine("123 (cut short) S 1 2", &start, &state));
  EXPECT_FALSE(ParseStatLine("no parenthesis at all", &start, &state));
  EXPECT_FALSE(IsTaskAlive(EndedTask()));
  EXPECT_TRUE(IsTaskAlive(SelfTask()));
}

TEST(DesktopFiles, WindowHandlesAreNeverZeroOrBroadcastAndEndedTasksGiveThemBack) {
  TempDesktop temp;
  ASSERT_EQ(PreparePrivateDirectory(temp.path()), DESKTOP_OK);
  std::unique_ptr<WindowTable> table;
  ASSERT_EQ(WindowTable::Open(temp.path(), &table), DESKTOP_OK);
  TaskId self = SelfTask();
  TaskId ended = EndedTask();

  // The ended task gets its handle while the table is still empty, so exactly one slot can be
  // reclaimed later.
  HWND orphan = table->Allocate(ended, true);
  ASSERT_NE(orphan, 0);
  // Fill every other handle; the last search finds only the ended task's slot.
  size_t given = 1;
  while (HWND window = table->Allocate(self, false)) {
    ASSERT_NE(window, 0xFFFF);
    if (window == orphan) break;
    ++given;
  }
  // Of 65536 values, 0 and 0xFFFF are left out, which gives 65534 = 0xFFFE: one for the orphan and
  // 65533 counted in the loop. Reclaiming the orphan's slot too early would end the loop with a
  // smaller count.
  EXPECT_EQ(given, 0xFFFEu) << "every handle but 0 and 0xFFFF was given once";
  EXPECT_EQ(table->Allocate(self, false), 0) << "full";
  WindowRecord record;
  ASSERT_TRUE(table->Lookup(orphan, &record));
  // The count alone does not prove the reclaiming, because a loop ended by handle 0 would give the
  // same number. The new owner does, and the cleared top_level shows that the old record was
  // replaced.
  EXPECT_EQ(record.owner, self);
  EXPECT_FALSE(record.top_level);

  table->Release(orphan, ended);  // not the owner: nothing happens
  EXPECT_TRUE(table->Lookup(orphan, &record));
  table->Release(orphan, self);
  EXPECT_FALSE(table->Lookup(orphan, &record));
  EXPECT_FALSE(table->Lookup(0, &record));
  EXPECT_FALSE(table->Lookup(0xFFFF, &record));
}

TEST(DesktopFiles, DamagedWindowTableIsRefused) {
  TempDesktop temp;
  ASSERT_EQ(PreparePrivateDirectory(temp.path()), DESKTOP_OK);
  std::unique_ptr<WindowTable> table;
  WriteFile(temp.path() + "/windows", "short");
  EXPECT_EQ(WindowTable::Open(temp.path(), &table), DESKTOP_E_CORRUPT);
  // This file has the right size, so its contents must be what is refused; the one before already
  // fails by its length.
  WriteFile(temp.path() + "/windows", std::string(WindowTable::kFileSize, 'x'));
  EXPECT_EQ(WindowTable::Open(temp.path(), &table), DESKTOP_E_CORRUPT) << "wrong magic";
}

// Gives each test a prepared directory and an open lock file. The tables borrow the lock's
// descriptor through get(), so lock_ has to outlive them; it does, as they are locals of the test
// bodies.
class DesktopSharedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PreparePrivateDirectory(temp_.path()), DESKTOP_OK);
    lock_ = OpenDesktopFile(temp_.path(), "desktop.lock");
  }
  TempDesktop temp_;
  UniqueFd lock_;
};

TEST_F(DesktopSharedFile, NamesAreComparedWithoutCaseAndCounted) {
  AtomTable atoms(temp_.path(), "atoms", lock_.get());
  ATOM first = atoms.Add("Service");
  EXPECT_GE(first, 0xC000);
  EXPECT_EQ(atoms.Add("SERVICE"), first);
  ATOM second = atoms.Add("Topic");
  EXPECT_NE(second, first);
  EXPECT_EQ(atoms.Find("service"), first);
  EXPECT_EQ(atoms.Find("Servic"), 0);

  char small[4];
  EXPECT_EQ(atoms.GetName(first, small, sizeof small), 3u);
  EXPECT_STREQ(small, "Ser");
  EXPECT_EQ(atoms.GetName(0xC123, small, sizeof small), 0u);

  // "Service" was added twice, in two spellings, and so has two references. The first Delete
  // leaves one, the second removes the name, and the third returns the atom itself, which is the
  // failure answer.
  EXPECT_EQ(atoms.Delete(first), 0);
  EXPECT_EQ(atoms.Delete(first), 0);
  EXPECT_EQ(atoms.Find("Service"), 0);
  EXPECT_EQ(atoms.Delete(first), first) << "no longer there";
  EXPECT_EQ(atoms.Add("Again"), first) << "its value is free again";

  std::string longest(255, 'n');
  EXPECT_NE(atoms.Add(longest.c_str()), 0);
  EXPECT_EQ(atoms.Add((longest + "n").c_str()), 0);
  EXPECT_EQ(atoms.Add(""), 0);
  EXPECT_EQ(atoms.Add(nullptr), 0);
}

TEST_F(DesktopSharedFile, DamagedAtomFileIsLeftAlone) {
  AtomTable atoms(temp_.path(), "atoms", lock_.get());
  ASSERT_NE(atoms.Add("Kept"), 0);
  std::string path = temp_.path() + "/atoms";
  std::string damaged = ReadFile(path);
  damaged.back() = '\0';
  damaged += "\x01\xC0";  // a record cut short
  WriteFile(path, damaged);
  // Add refuses to work on a file it cannot parse. If it wrote back just what it understood, the
  // references other tasks hold to "Kept" would be lost.
  EXPECT_EQ(atoms.Add("New"), 0);
  EXPECT_EQ(atoms.Find("Kept"), 0);
  EXPECT_EQ(ReadFile(path), damaged) << "nothing written over it";

  std::vector<AtomTable::Entry> entries;
  // Both entries go through Format, so the bytes are well formed and Parse can refuse them just
  // for the rule they break.
  AtomTable::Entry twice{0xC000, 1, "A"};
  EXPECT_FALSE(AtomTable::Parse(AtomTable::Format({twice, twice}), &entries)) << "one atom twice";
  AtomTable::Entry low{0x1000, 1, "A"};
  EXPECT_FALSE(AtomTable::Parse(AtomTable::Format({low}), &entries)) << "below 0xC000";
}

TEST_F(DesktopSharedFile, ClipboardNeedsToBeOpenAndADamagedIndexStartsEmpty) {
  ClipboardStore clipboard(temp_.path(), lock_.get());
  TaskId self = SelfTask();
  EXPECT_EQ(clipboard.SetData(self, 1, "x", 1), DESKTOP_E_CLIPBOARD_BUSY);
  EXPECT_EQ(clipboard.Close(self), DESKTOP_E_CLIPBOARD_BUSY);
  ASSERT_EQ(clipboard.Open(self, 5), DESKTOP_OK);
  EXPECT_EQ(clipboard.Open(self, 5), DESKTOP_OK) << "the same task may open again";
  ASSERT_EQ(clipboard.SetData(self, 1, "abc", 3), DESKTOP_OK);
  // Setting a format again replaces its data: the format is listed once and the data is "de", with
  // nothing left of the longer "abc".
  ASSERT_EQ(clipboard.SetData(self, 1, "de", 2), DESKTOP_OK);
  EXPECT_EQ(clipboard.Formats(), std::vector<UINT>{1});
  std::string data;
  ASSERT_EQ(clipboard.GetData(self, 1, &data), DESKTOP_OK);
  EXPECT_EQ(data, "de");
  EXPECT_EQ(clipboard.GetData(self, 2, &data), DESKTOP_E_BAD_NAME);
  ASSERT_EQ(clipboard.Close(self), DESKTOP_OK);

  // An opener that ended does not hold it.
  ClipboardStore::Index index;
  index.opener = EndedTask();
  index.formats = {1};
  WriteFile(temp_.path() + "/clipboard", ClipboardStore::Format(index));
  EXPECT_EQ(clipboard.Open(self, 6), DESKTOP_OK);
  clipboard.Close(self);

  // Unlike the atom file, a damaged clipboard index does not stop the work: it counts as empty and
  // the clipboard can be opened.
  WriteFile(temp_.path() + "/clipboard", "TLVC and then nonsense");
  EXPECT_TRUE(clipboard.Formats().empty());
  EXPECT_EQ(clipboard.Open(self, 6), DESKTOP_OK);
  EXPECT_TRUE(clipboard.Formats().empty());
}

}  // namespace
}  // namespace platform::desktop

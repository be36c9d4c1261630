// The file services on host files that are not what they seem and on disks that fail: a
// FIFO, a device or a link is refused without blocking and without reaching its target; a
// write the disk takes only in part, or not at all, is a write fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/directories.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/scratch_drives.h"
#include "platform/kernel/file_size_limit.h"

extern char** environ;

namespace platform::dos {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DosHostFiles, OnlyPlainFilesAreOpenedOrCreatedOver) {
  alarm(30);  // an open that blocks fails the test instead of hanging it
  ScratchDrives scratch;
  const auto outside = scratch.base() / "outside.txt";
  std::ofstream(outside) << "not for the drive";
  ASSERT_EQ(mkfifo((scratch.c() / "AAAAAAAB").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside, scratch.c() / "LINK.TXT");
  std::filesystem::create_symlink(scratch.base() / "nowhere.txt", scratch.c() / "DANGLING.TXT");
  std::filesystem::create_symlink("/dev/zero", scratch.c() / "DEVICE.DAT");
  for (const char* path : {"C:\\AAAAAAAB", "C:\\LINK.TXT", "C:\\DANGLING.TXT", "C:\\DEVICE.DAT"}) {
    for (BYTE mode : {BYTE{OPEN_READ | SHARE_DENY_WRITE}, BYTE{OPEN_WRITE | SHARE_DENY_NONE},
                      BYTE{OPEN_READ_WRITE | SHARE_DENY_ALL}}) {
      EXPECT_EQ(Open(path, mode), -DOSERR_ACCESS_DENIED) << path << " mode " << int(mode);
    }
    EXPECT_EQ(Create(path, 0), -DOSERR_ACCESS_DENIED) << path;
  }
  alarm(0);
  // They are listed as system entries, which an ordinary search leaves out; a link to a folder
  // is still a folder.
  std::filesystem::create_directories(scratch.base() / "folder");
  std::filesystem::create_symlink(scratch.base() / "folder", scratch.c() / "LINKED");
  scratch.MakeFile("PLAIN.TXT");
  EXPECT_EQ(GetAttributes("C:\\LINK.TXT"), ATTR_SYSTEM);
  EXPECT_EQ(GetAttributes("C:\\AAAAAAAB"), ATTR_SYSTEM);
  EXPECT_EQ(GetAttributes("C:\\LINKED"), ATTR_DIRECTORY);
  FindState search;
  FindEntry entry;
  std::vector<std::string> listed;
  for (int found = FindFirst("C:\\*.*", ATTR_DIRECTORY, &search, &entry); found == 0; found = FindNext(&search, &entry))
    listed.push_back(entry.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"LINKED", "PLAIN.TXT"}));
  EXPECT_EQ(Contents(outside), "not for the drive");
  EXPECT_FALSE(std::filesystem::exists(scratch.base() / "nowhere.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.c() / "LINK.TXT"));
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(DosHostFiles, AWriteTheDiskTakesOnlyInPartIsAWriteFault) {
  ScratchDrives scratch;
  const int handle = Create("C:\\CUT.TXT", 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(Write(handle, "0123456789", 10), 10);
  const std::string hundred(100, 'x');
  DWORD position = 0;
  {
    FileSizeLimit limit(40);  // the kernel writes 30 of the 100 bytes, then refuses
    EXPECT_EQ(Write(handle, hundred.data(), 100), -DOSERR_WRITE_FAULT);
    ASSERT_EQ(Seek(handle, 0, 1, &position), 0);
    EXPECT_EQ(position, 10u) << "a failed write leaves the position";
    EXPECT_EQ(Write(handle, "abc", 3), 3);  // within what the disk takes
  }
  Close(handle);
  EXPECT_EQ(Contents(scratch.c() / "CUT.TXT"), "0123456789abc" + std::string(27, 'x'));
}

// The fault cases run this program again under the fault-injection library: the child does
// one 100-byte write at the end of DATA.TXT and exits with 0 when it was whole, with the DOS
// error number when it failed.
constexpr char kChildVariable[] = "TALVO_DOS_FAULT_CHILD";

[[maybe_unused]] const bool kRunAsChild = [] {
  if (std::getenv(kChildVariable) == nullptr) return false;
  const int handle = Open("C:\\DATA.TXT", OPEN_READ_WRITE | SHARE_DENY_ALL);
  DWORD position = 0;
  if (handle < 0 || Seek(handle, 0, 2, &position) != 0) _exit(255);
  const std::string hundred(100, 'x');
  const int result = Write(handle, hundred.data(), 100);
  _exit(result == 100 ? 0 : result < 0 ? -result : 254);
}();

int RunChildUnder(const std::string& fault, const std::filesystem::path& under) {
  std::vector<std::string> settings = {std::string(kChildVariable) + "=1", "LD_PRELOAD=" TALVO_FAULT_SHIM,
                                       "TALVO_FAULT=" + fault, "TALVO_FAULT_PATH=" + under.string(),
                                       "ASAN_OPTIONS=verify_asan_link_order=0"};
  for (char** variable = environ; *variable != nullptr; ++variable) settings.push_back(*variable);
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* arguments[] = {program, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DosHostFiles, AWriteTheDiskRefusesIsAWriteFaultAndOneItFinishesLaterIsWhole) {
  const struct {
    const char* fault;
    int exit_code;
    size_t bytes_added;
  } cases[] = {
      {"pwrite:1", DOSERR_WRITE_FAULT, 0},        // full
      {"pwrite:1:eio", DOSERR_WRITE_FAULT, 0},    // broken
      {"pwrite:1:short", 0, 100},                 // half now, the rest on the next call
  };
  for (const auto& c : cases) {
    ScratchDrives scratch;
    scratch.MakeFile("DATA.TXT", "kept");
    EXPECT_EQ(RunChildUnder(c.fault, scratch.c()), c.exit_code) << c.fault;
    EXPECT_EQ(Contents(scratch.c() / "DATA.TXT"), "kept" + std::string(c.bytes_added, 'x')) << c.fault;
  }
}

}  // namespace
}  // namespace platform::dos

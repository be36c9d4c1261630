/*
 * Checks how settings become drives: each test works with a scratch drive set, and those that
 * change WIN.INI or the environment call ReloadDriveSettings, since the table is otherwise read
 * only once. Variables set by a test are removed or restored at its end, because the environment
 * is shared by the whole process.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

constexpr int kDriveC = 2;
constexpr int kDriveD = 3;

TEST(DosDrives, WinIniMapsADriveAndTheEnvironmentWins) {
  ScratchDrives scratch;
  std::filesystem::create_directories(scratch.base() / "winini-d");
  std::filesystem::create_directories(scratch.base() / "env-d");
  std::ofstream(scratch.base() / "WIN.INI") << "[drives]\nD=" << (scratch.base() / "winini-d").string() << "\n";
  ReloadDriveSettings();
  EXPECT_EQ(DriveRoot(kDriveD), (scratch.base() / "winini-d").string());
  EXPECT_EQ(RemovableMediaQuery(kDriveD), 1);

  std::ofstream(scratch.base() / "winini-d" / "Names.Nmy") << "[YOUR]\r\n";
  // The host file is spelled "Names.Nmy", so opening it shows both the mapping and the search
  // without regard to case.
  int handle = Open("d:\\NAMES.NMY", OPEN_READ | SHARE_DENY_WRITE);
  EXPECT_GE(handle, kFirstFileHandle);
  Close(handle);

  // The WIN.INI entry for D: is still there, so the new root proves which source wins.
  setenv("TALVO_DRIVE_D", (scratch.base() / "env-d").c_str(), 1);
  ReloadDriveSettings();
  EXPECT_EQ(DriveRoot(kDriveD), (scratch.base() / "env-d").string());
  unsetenv("TALVO_DRIVE_D");
}

TEST(DosDrives, RelativeHostPathsMapNothing) {
  ScratchDrives scratch;
  std::ofstream(scratch.base() / "WIN.INI") << "[drives]\nE=relative/dir\n";
  ReloadDriveSettings();
  EXPECT_EQ(DriveRoot(4), "");
  EXPECT_FALSE(DriveIsPresent(4));
  EXPECT_EQ(RemovableMediaQuery(4), -DOSERR_INVALID_DRIVE);
  EXPECT_EQ(SelectDrive(4), -DOSERR_INVALID_DRIVE);
  // The refused selection must leave the current drive as it was.
  EXPECT_EQ(CurrentDrive(), kDriveC);
}

TEST(DosDrives, DriveCDefaultsToTheUsersDataDirectoryAndIsCreated) {
  ScratchDrives scratch;
  // A set variable would take the place of the default under test.
  unsetenv("TALVO_DRIVE_C");
  const char* old_data = getenv("XDG_DATA_HOME");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_HOME", (scratch.base() / "data").c_str(), 1);
  ReloadDriveSettings();
  std::filesystem::path expected = scratch.base() / "data" / "talvo" / "C";
  EXPECT_EQ(DriveRoot(kDriveC), expected.string());
  // Nothing in the test makes this directory, so the reload must have done so.
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  if (old_data) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

TEST(DosDrives, FloppyDrivesComeFromTheSettingAndAreRemovable) {
  ScratchDrives scratch;
  EXPECT_EQ(FloppyDriveCount(), 0);
  EXPECT_FALSE(DriveIsPresent(0));
  setenv("TALVO_FLOPPIES", "1", 1);
  ReloadDriveSettings();
  EXPECT_EQ(FloppyDriveCount(), 1);
  // With a count of 1, A: is removable and present though it has no root, while B: does not exist.
  EXPECT_EQ(RemovableMediaQuery(0), 0);
  EXPECT_EQ(RemovableMediaQuery(1), -DOSERR_INVALID_DRIVE);
  EXPECT_EQ(SelectDrive(0), 0);
  EXPECT_EQ(CurrentDrive(), 0);
  // A floppy drive that is mapped nowhere holds nothing.
  EXPECT_EQ(Open("A:\\X.TXT", OPEN_READ), -DOSERR_PATH_NOT_FOUND);
  unsetenv("TALVO_FLOPPIES");
}

TEST(DosDrives, HostPathsTurnIntoDosPathsWithAliases) {
  ScratchDrives scratch;
  std::string dos;
  // The test creates no such file: the translation works on names alone.
  ASSERT_TRUE(HostPathToDos((scratch.c() / "Mail" / "Quarterly report.pdf").string(), &dos));
  EXPECT_EQ(dos, "C:\\MAIL\\QUAR~BWA.PDF");
  ASSERT_TRUE(HostPathToDos(scratch.c().string(), &dos));
  // A drive's root keeps its backslash.
  EXPECT_EQ(dos, "C:\\");
  EXPECT_FALSE(HostPathToDos((scratch.base() / "elsewhere").string(), &dos));
}

}  // namespace
}  // namespace platform::dos

/*
 * Runs the temporary file calls, and Create from files.h, on real files under a ScratchDrives
 * folder that each test makes for itself. Results are checked twice: through the returned number,
 * code or DOS path, and by looking at the host folder directly for modes, links and files that
 * must not have appeared.
 */
#include "platform/dos/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

namespace fs = std::filesystem;

// Returns 0 for a missing entry, so a file that was never made fails a comparison with 0600 or
// 0700.
mode_t ModeOf(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(TempFiles, ANewPrivateFileInThePrivateDefaultFolder) {
  ScratchDrives scratch;
  char name[144];
  UINT number = GetTempFileName(0, "cortalvo", 0, name);
  ASSERT_NE(number, 0u);
  char expected[32];
  std::snprintf(expected, sizeof expected, "C:\\TEMP\\~COR%04X.TMP", number);
  EXPECT_STREQ(name, expected);
  EXPECT_EQ(ModeOf(scratch.c() / "TEMP"), 0700u);
  // "C:\TEMP\" is 8 characters long, so substr(8) leaves the bare file name.
  EXPECT_EQ(ModeOf(scratch.c() / "TEMP" / (std::string(expected).substr(8))), 0600u);
  char second[144];
  EXPECT_NE(GetTempFileName(0, "cortalvo", 0, second), 0u);
  EXPECT_STRNE(name, second);

  // A number given names the file and creates nothing; the forced drive is its root.
  EXPECT_EQ(GetTempFileName(TF_FORCEDRIVE | 'C', "AB", 0x12, name), 0x12u);
  EXPECT_STREQ(name, "C:\\~AB0012.TMP");
  EXPECT_FALSE(fs::exists(scratch.c() / "~AB0012.TMP"));
}

TEST(TempFiles, TheDefaultFolderMustBeTheUsersOwnAndPrivate) {
  ScratchDrives scratch;
  char name[144];
  fs::create_directory(scratch.c() / "TEMP");
  chmod((scratch.c() / "TEMP").c_str(), 0755);
  EXPECT_EQ(GetTempFileName(0, "X", 0, name), 0u);
  EXPECT_STREQ(name, "");
  // Works only on an empty folder, which TEMP still is because the call above was refused.
  fs::remove(scratch.c() / "TEMP");
  // A link to a folder of someone else's choosing is not the private folder either.
  fs::create_directory(scratch.base() / "theirs");
  // Owner and mode would pass the privacy check, so the link alone must cause the refusal.
  chmod((scratch.base() / "theirs").c_str(), 0700);
  fs::create_directory_symlink(scratch.base() / "theirs", scratch.c() / "TEMP");
  UINT used = 0;
  EXPECT_EQ(CreateTempFile(0, "X", 0, name, sizeof name, &used), -DOSERR_PATH_NOT_FOUND);
  EXPECT_TRUE(fs::is_empty(scratch.base() / "theirs"));
}

TEST(TempFiles, ALinkPlantedWhereTheFileWouldGoIsNotFollowed) {
  ScratchDrives scratch;
  char name[144];
  ASSERT_NE(GetTempFileName(0, "CTV", 0, name), 0u);  // makes the folder
  const fs::path folder = scratch.c() / "TEMP";
  const fs::path target = scratch.base() / "target";
  // Every name the call could choose is a link to a file that does not exist yet.
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    char file[16];
    std::snprintf(file, sizeof file, "~CTV%04X.TMP", number);
    symlink(target.c_str(), (folder / file).c_str());  // the one made above stays a file
  }
  UINT used = 0;
  EXPECT_EQ(CreateTempFile(0, "CTV", 0, name, sizeof name, &used), -DOSERR_ACCESS_DENIED);
  // A number given by the caller creates no file, yet a link under that name is refused as well.
  EXPECT_EQ(GetTempFileName(0, "CTV", 0x1234, name), 0u);
  EXPECT_FALSE(fs::exists(target));
}

TEST(DosCreate, ALinkInTheLastComponentIsRefusedAndNotFollowed) {
  ScratchDrives scratch;
  const fs::path outside = scratch.base() / "outside.txt";
  scratch.MakeFile("../outside.txt", "keep me");
  struct Case {
    const char* what;
    fs::path target;
  };
  const Case cases[] = {
      {"a link to a file", outside},
      {"a dangling link", scratch.base() / "missing.txt"},
  };
  for (const Case& c : cases) {
    // Removes the link of the previous round, not its target; in the first round there is nothing
    // to remove.
    fs::remove(scratch.c() / "LINK.TXT");
    fs::create_symlink(c.target, scratch.c() / "LINK.TXT");
    EXPECT_EQ(Create("C:\\LINK.TXT", 0), -DOSERR_ACCESS_DENIED) << c.what;
  }
  // "keep me" is 7 bytes; a Create that followed the link and truncated the file would change the
  // size.
  EXPECT_EQ(fs::file_size(outside), 7u);
  EXPECT_FALSE(fs::exists(scratch.base() / "missing.txt"));
}

}  // namespace
}  // namespace platform::dos

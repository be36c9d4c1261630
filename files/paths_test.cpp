/*
 * Runs the path functions over tables of inputs and over values just inside and just outside their
 * limits. The text functions need only local buffers. The drive test builds a D drive in a scratch
 * directory, makes it known through an environment variable, and records the reported errors to
 * check that only the failing call produced one.
 */
#include "files/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/dos_directories.h"
#include "files/reported_errors.h"
#include "platform/dos/scratch_drives.h"

namespace {

TEST(Paths, SplitPathSeparatesDriveDirectoryAndName) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
  } cases[] = {
      {" c:\\mail\\data\\names.nmy", "C:", "\\MAIL\\DATA\\", "NAMES.NMY"},
      {"names.nmy", "", "", "NAMES.NMY"},
      {"d:x.txt", "D:", "", "X.TXT"},
      {"\\mail\\", "", "\\MAIL\\", ""},
      {"a:\\", "A:", "\\", ""},
      {"mail\\sub\\", "", "MAIL\\SUB\\", ""},
      {"c:\\a\\averyverylongname.text", "C:", "\\A\\", "AVERYVERYLONG"},  // 13 characters at most
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"\xe9t\xe9.txt", "", "", "\xe9T\xe9.TXT"},  // only a to z change case
  };
  for (const Case& c : cases) {
    char drive[kDriveTextSize];
    char directory[kDirectoryTextSize];
    char name[kNameTextSize];
    SplitPath(c.path, drive, directory, name);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(Paths, SplitPathLimitsWhereItLooksForTheColonAndTheBackslash) {
  char drive[kDriveTextSize];
  char directory[kDirectoryTextSize];
  char name[kNameTextSize];
  // The colon is at index 31, just outside the 31 characters searched, so it counts as ordinary
  // text. With 30 leading characters it is the last one searched and the drive fills its buffer.
  const std::string far_colon = std::string(31, 'x') + ":y";
  SplitPath(far_colon.c_str(), drive, directory, name);
  EXPECT_STREQ(drive, "");  // the colon is the 32nd character
  const std::string near_colon = std::string(30, 'x') + ":y";
  SplitPath(near_colon.c_str(), drive, directory, name);
  EXPECT_EQ(std::string(drive), std::string(30, 'X') + ":");
  EXPECT_STREQ(name, "Y");
  // After the drive, the first backslash is the 71st character and still counts. The one after "z"
  // is beyond the limit, so it stays in the name instead of ending the directory.
  const std::string deep = "c:" + std::string(70, 'd') + "\\" + "z\\name";  // second backslash is the 73rd
  SplitPath(deep.c_str(), drive, directory, name);
  EXPECT_EQ(std::string(directory), std::string(70, 'D') + "\\");
  EXPECT_STREQ(name, "Z\\NAME");
}

TEST(Paths, MakePathJoinsTheParts) {
  struct Case {
    const char* drive;
    const char* directory;
    const char* name;
    const char* path;
  } cases[] = {
      {"c", "\\mail", "x.txt", "C:\\MAIL\\X.TXT"},
      {"c:", "\\mail\\", "x.txt", "C:\\MAIL\\X.TXT"},
      {"d", "", "x.txt", "D:\\X.TXT"},
      {"", "mail", "x.txt", "\\MAIL\\X.TXT"},
      {"", "\\", "", "\\"},
      {"a", "\\one\\two", "", "A:\\ONE\\TWO\\"},
  };
  for (const Case& c : cases) {
    char path[kPathBufferSize];
    EXPECT_EQ(MakePath(path, c.drive, c.directory, c.name), 0);
    EXPECT_STREQ(path, c.path) << c.drive << "|" << c.directory << "|" << c.name;
  }
  // "C:\MAIL\X.TXT" has 13 characters and needs 14 bytes. The result must be emptied, not cut to
  // what fits.
  char small[8];
  EXPECT_EQ(MakePath(small, "c", "\\mail", "x.txt", sizeof small), FERR_PATH_NOT_FOUND);
  EXPECT_STREQ(small, "");
}

TEST(Paths, TrailingBackslashes) {
  char path[kPathBufferSize] = "C:\\MAIL";
  EnsureTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\MAIL\\");
  EnsureTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\MAIL\\");
  StripTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\MAIL");
  // A second strip finds no backslash and must not take the last letter.
  StripTrailingBackslash(path);
  EXPECT_STREQ(path, "C:\\MAIL");
  // The three letters and the NUL fill the buffer, so a backslash would need a fifth byte.
  char full[4] = "abc";
  EnsureTrailingBackslash(full, sizeof full);
  EXPECT_STREQ(full, "abc");
}

TEST(Paths, GetDriveDirectoryReadsAnotherDriveAndKeepsTheCurrentOne) {
  platform::dos::ScratchDrives scratch;
  // The host directory has mixed case, while the path used below and the expected answer are in
  // upper case.
  std::filesystem::create_directories(scratch.base() / "D" / "Mail");
  // The variable is set before the settings are reloaded, so that drive D exists for the change of
  // directory that follows.
  setenv("TALVO_DRIVE_D", (scratch.base() / "D").c_str(), 1);
  platform::dos::ReloadDriveSettings();
  ASSERT_EQ(DosChangeDirectory("D:\\MAIL"), 0);
  // Recording starts after the setup, so the list compared at the end holds only what the two
  // queries reported.
  ReportedErrors errors;
  char text[kPathBufferSize] = "junk";
  EXPECT_EQ(GetDriveDirectory("d:\\anything", text), 0);
  EXPECT_STREQ(text, "\\MAIL");
  // The query went to D, yet C must still be the current drive.
  char drive[3];
  DosGetDrive(drive);
  EXPECT_STREQ(drive, "C:");
  // Selecting Q fails, so the "\MAIL" left in the buffer by the first query must be cleared, and
  // the one report carries the path as it was passed.
  EXPECT_EQ(GetDriveDirectory("q:\\", text), DERR_BAD_DRIVE);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ReportedErrors::reports(), (std::vector<FileErrorReport>{{DERR_BAD_DRIVE, "q:\\"}}));
  unsetenv("TALVO_DRIVE_D");
}

}  // namespace

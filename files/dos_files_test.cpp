#include "files/dos_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/names.h"
#include "platform/dos/scratch_drives.h"

namespace {

using platform::dos::ScratchDrives;

constexpr DWORD MailTime(DWORD hour, DWORD minute, DWORD seconds) { return ((hour * 256 + minute) << 16) | (seconds * 256); }
constexpr DWORD MailDate(DWORD year, DWORD month, DWORD day) { return (((year - 1900) * 256 + month) << 16) | (day * 256); }

TEST(DosFilePrimitives, FileTimeRoundTripsInTwoSecondSteps) {
  ScratchDrives scratch;
  int stamped = DosCreate("C:\\STAMPED.TXT", 0);
  int other = DosCreate("C:\\OTHER.TXT", 0);
  ASSERT_GE(stamped, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(SetFileDate(stamped, MailDate(2031, 7, 9)), 0);
  EXPECT_EQ(SetFileTime(stamped, MailTime(13, 45, 58)), 0);
  EXPECT_EQ(GetFileTime(stamped), MailTime(13, 45, 58));
  EXPECT_EQ(GetFileDate(stamped), MailDate(2031, 7, 9));  // the time kept the date

  // The MailTime of one file set on another stamps it the same.
  EXPECT_EQ(SetFileTime(other, GetFileTime(stamped)), 0);
  EXPECT_EQ(SetFileDate(other, GetFileDate(stamped) | 3), 0);  // weekday byte ignored
  EXPECT_EQ(GetFileTime(other), MailTime(13, 45, 58));
  EXPECT_EQ(GetFileDate(other), MailDate(2031, 7, 9));

  // DOS keeps seconds in steps of two: 59 is stored as 58; hundredths are dropped.
  EXPECT_EQ(SetFileTime(other, MailTime(13, 45, 59) | 99), 0);
  EXPECT_EQ(GetFileTime(other), MailTime(13, 45, 58));
  DosClose(stamped);
  DosClose(other);
  EXPECT_EQ(GetFileTime(stamped), 0u);
  EXPECT_EQ(SetFileTime(stamped, 0), FERR_GENERAL);
}

TEST(DosFilePrimitives, SetLengthCutsOrExtendsAndPlacesThePosition) {
  ScratchDrives scratch;
  int handle = DosCreate("C:\\LEN.DAT", 0);
  ASSERT_EQ(DosWrite(handle, "0123456789", 10), 10);
  EXPECT_EQ(DosWrite(handle, nullptr, 0), 0);  // no system call, nothing cut
  EXPECT_EQ(FileSize(handle), 10);

  DosSeek(handle, 2, 0);
  EXPECT_EQ(DosSetLength(handle, 6), 0);
  EXPECT_EQ(DosSeek(handle, 0, 1), 2);  // it lay before the new end: back there
  EXPECT_EQ(FileSize(handle), 6);
  EXPECT_EQ(DosSeek(handle, 0, 1), 2);  // FileSize keeps the position

  DosSeek(handle, 5, 0);
  EXPECT_EQ(DosSetLength(handle, 3), 0);
  EXPECT_EQ(DosSeek(handle, 0, 1), 3);  // beyond the new end: stays at the end
  EXPECT_EQ(DosSetLength(handle, 8), 0);
  EXPECT_EQ(FileSize(handle), 8);
  DosClose(handle);
  EXPECT_EQ(FileSize(handle), FERR_GENERAL);
  EXPECT_EQ(DosSetLength(handle, 0), FERR_GENERAL);
}

TEST(DosFilePrimitives, OpensIgnoreLetterCaseAndFindLongNamesByAlias) {
  ScratchDrives scratch;
  scratch.MakeFile("Attachments/Quarterly report.pdf", "%PDF");
  scratch.MakeFile("Attachments/readme.txt", "hello");
  const std::string alias = "C:\\ATTACHMENTS\\" + platform::dos::ShortAlias("Quarterly report.pdf");
  int handle = DosOpen(alias.c_str(), 32);
  ASSERT_GE(handle, 0);
  char bytes[8] = {};
  EXPECT_EQ(DosRead(handle, bytes, sizeof bytes), 4);
  EXPECT_STREQ(bytes, "%PDF");
  EXPECT_EQ(FileSize(handle), 4);
  DosClose(handle);
  handle = DosOpen("C:\\ATTACHMENTS\\README.TXT", kOpenShared);
  EXPECT_GE(handle, 0);
  DosClose(handle);

  EXPECT_EQ(FileExists("C:\\ATTACHMENTS\\README.TXT"), 1);
  EXPECT_EQ(FileExists(alias.c_str()), 1);
  EXPECT_EQ(FileExists("C:\\ATTACHMENTS\\*.PDF"), 1);
  EXPECT_EQ(FileExists("C:\\ATTACHMENTS"), 0);  // a directory is no ordinary file
  EXPECT_EQ(FileExists("C:\\NOWHERE\\README.TXT"), 0);
}

TEST(DosFilePrimitives, DeleteAndRename) {
  ScratchDrives scratch;
  scratch.MakeFile("OLD.NMY", "x");
  scratch.MakeFile("TAKEN.NMY", "y");
  EXPECT_EQ(DosRename("C:\\OLD.NMY", "C:\\TAKEN.NMY"), FERR_ACCESS_DENIED);
  EXPECT_EQ(DosRename("C:\\OLD.NMY", "C:\\NEW.NMY"), 0);
  EXPECT_TRUE(std::filesystem::exists(scratch.c() / "NEW.NMY"));
  EXPECT_EQ(DosDelete("c:\\new.nmy"), 0);
  EXPECT_EQ(DosDelete("C:\\NEW.NMY"), FERR_NOT_FOUND);
  EXPECT_EQ(DosOpen("C:\\TAKEN.NMY", 0x300), FERR_INVALID_FUNCTION);
}

std::string HostText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DosFilePrimitives, ReplaceFileSwapsTheWholeFileInOneStep) {
  ScratchDrives scratch;
  const auto old_file = scratch.MakeFile("Mail.ini", "OLD\r\n");
  std::filesystem::permissions(old_file, std::filesystem::perms(0640));
  // The old file keeps its host name and its mode; a reader open on it keeps the old bytes.
  const int reader = DosOpen("C:\\MAIL.INI", kOpenShared);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(DosReplaceFile("C:\\MAIL.INI", "NEW\r\n", 5), 0);
  EXPECT_EQ(HostText(old_file), "NEW\r\n");
  EXPECT_EQ(std::filesystem::status(old_file).permissions(), std::filesystem::perms(0640));
  char bytes[8] = {};
  EXPECT_EQ(DosRead(reader, bytes, sizeof bytes), 5);
  EXPECT_STREQ(bytes, "OLD\r\n");
  DosClose(reader);

  // A new file is made as a created one would be, and found at once.
  EXPECT_EQ(DosReplaceFile("C:\\NEW.NMY", "x", 1), 0);
  EXPECT_EQ(FileExists("C:\\NEW.NMY"), 1);
  EXPECT_EQ(DosReplaceFile("C:\\EMPTY.NMY", "", 0), 0);
  EXPECT_EQ(HostText(scratch.c() / "EMPTY.NMY"), "");

  // What may not be written is left alone: a read-only file, one that another open bars
  // from writing, a folder, a path whose folder is missing.
  const auto locked = scratch.MakeFile("LOCKED.INI", "KEEP");
  std::filesystem::permissions(locked, std::filesystem::perms(0444));
  scratch.MakeFile("HELD.INI", "KEEP");
  const int holder = DosOpen("C:\\HELD.INI", 32);  // reading, barring writers
  ASSERT_GE(holder, 0);
  std::filesystem::create_directories(scratch.c() / "FOLDER");
  const struct {
    const char* path;
    int code;
  } refused[] = {
      {"C:\\LOCKED.INI", FERR_ACCESS_DENIED},
      {"C:\\HELD.INI", FERR_SHARING_VIOLATION},
      {"C:\\FOLDER", FERR_ACCESS_DENIED},
      {"C:\\NOWHERE\\X.INI", FERR_PATH_NOT_FOUND},
  };
  for (const auto& r : refused) EXPECT_EQ(DosReplaceFile(r.path, "NEW", 3), r.code) << r.path;
  DosClose(holder);
  EXPECT_EQ(HostText(locked), "KEEP");
  EXPECT_EQ(HostText(scratch.c() / "HELD.INI"), "KEEP");
  for (const auto& entry : std::filesystem::directory_iterator(scratch.c())) {
    EXPECT_NE(entry.path().filename().string().rfind(".tmp-", 0), 0u) << entry.path();
  }
}

}  // namespace

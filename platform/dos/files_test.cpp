/*
 * Exercises the DOS file services against real host files in a temporary folder that stands for
 * drive C:. A test usually plants files with MakeFile, acts through DOS paths and handles, then
 * looks at the host side directly to see what really happened. Handles live in a table shared by
 * the whole process, so a test that leaves one open disturbs those after it; several tests depend
 * on the table being empty at their start. Failures are compared as negated DOS error numbers.
 */
#include "platform/dos/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

// Reads through a host stream, past the handle layer, so it shows what is in the file whatever the
// layer believes. A missing file gives an empty string, as an empty one does.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A single Read, so it suits only files of up to 256 bytes. An error also gives an empty string,
// which fails the comparisons with the expected text.
std::string ReadAll(int handle) {
  char buffer[256];
  int got = Read(handle, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, got) : std::string();
}

TEST(DosFiles, OpensResolveEveryComponentInAnyCaseAndByAlias) {
  ScratchDrives scratch;
  scratch.MakeFile("Mail/Data/names.nmy", "names");
  scratch.MakeFile("Mail/Quarterly report.pdf", "report");
  // The fourth spelling goes up and down again through dot components; the last has no drive
  // letter and so depends on C: being the current drive.
  for (const char* path : {"C:\\MAIL\\DATA\\NAMES.NMY", "c:\\mail\\data\\names.nmy", "C:/Mail/DATA/Names.Nmy",
                           "C:\\MAIL\\..\\MAIL\\.\\DATA\\NAMES.NMY", "\\MAIL\\DATA\\NAMES.NMY"}) {
    int handle = Open(path, OPEN_READ | SHARE_DENY_NONE);
    ASSERT_GE(handle, kFirstFileHandle) << path;
    EXPECT_EQ(ReadAll(handle), "names") << path;
    EXPECT_EQ(Close(handle), 0);
  }
  // The alias is the first four name characters, a tilde and three base-36 digits: a hash
  // remainder of 15418 is 11, 32, 10, written BWA. The hash covers the long name in its own letter
  // case, so changing even the case of the planted name changes this literal.
  int handle = Open("C:\\MAIL\\QUAR~BWA.PDF", OPEN_READ);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(ReadAll(handle), "report");
  Close(handle);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(DosFiles, LookUpsSeeEveryChangeOfAFolderTheyKnow) {
  ScratchDrives scratch;
  scratch.MakeFile("MAIL/FIRST.TXT", "1");
  EXPECT_EQ(Open("C:\\MAIL\\missing.txt", OPEN_READ), -DOSERR_FILE_NOT_FOUND);  // the folder is read
  // Files made here and files made by others afterwards are both found in any letter case.
  int made = Create("C:\\MAIL\\SECOND.TXT", 0);
  ASSERT_GE(made, 0);
  Close(made);
  scratch.MakeFile("MAIL/third.txt", "3");
  scratch.MakeFile("MAIL/A long name.txt", "4");
  const std::string alias = "C:\\MAIL\\" + ShortAlias("A long name.txt");
  for (const std::string& path : {std::string("C:\\MAIL\\second.txt"), std::string("C:\\MAIL\\THIRD.TXT"), alias}) {
    int handle = Open(path.c_str(), OPEN_READ);
    EXPECT_GE(handle, 0) << path;
    Close(handle);
  }
  // The file goes away behind the layer's back after a successful look-up, so a remembered folder
  // listing must not answer for it. Two spellings are tried so that the answer does not depend on
  // the case asked for.
  std::filesystem::remove(scratch.c() / "MAIL" / "third.txt");
  EXPECT_EQ(Open("C:\\MAIL\\THIRD.TXT", OPEN_READ), -DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("C:\\MAIL\\Third.Txt", OPEN_READ), -DOSERR_FILE_NOT_FOUND);
}

TEST(DosFiles, MissingFilesAndPathsHaveTheirOwnErrors) {
  ScratchDrives scratch;
  scratch.MakeFile("MAIL/X.TXT");
  EXPECT_EQ(Open("C:\\MAIL\\MISSING.TXT", OPEN_READ), -DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("C:\\NOWHERE\\X.TXT", OPEN_READ), -DOSERR_PATH_NOT_FOUND);
  // A plain file used as a folder counts as a missing path, not as a missing file or a refused
  // one.
  EXPECT_EQ(Open("C:\\MAIL\\X.TXT\\Y", OPEN_READ), -DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(Open("C:\\..\\X.TXT", OPEN_READ), -DOSERR_PATH_NOT_FOUND);  // never above the root
  EXPECT_EQ(Open("Q:\\X.TXT", OPEN_READ), -DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(Open("C:\\MAIL", OPEN_READ), -DOSERR_ACCESS_DENIED);
  // The access bits hold 7 here, and only 0 to 2 are defined; the file exists, so the mode alone
  // causes the refusal.
  EXPECT_EQ(Open("C:\\MAIL\\X.TXT", 0x07), -DOSERR_INVALID_ACCESS);
  EXPECT_EQ(Create("C:\\NOWHERE\\X.TXT", 0), -DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(Create("C:\\MAIL\\*.TXT", 0), -DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(Delete("C:\\MAIL\\MISSING.TXT"), -DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(Delete("C:\\MAIL"), -DOSERR_ACCESS_DENIED);
  // No open above succeeded, so the first file handle must still be free: a failed open may not
  // keep its slot.
  EXPECT_EQ(Close(kFirstFileHandle), -DOSERR_INVALID_HANDLE);
}

TEST(DosFiles, CreateKeepsTheGivenNameAndEmptiesAnExistingFileOfAnyCase) {
  ScratchDrives scratch;
  scratch.MakeFile("readme.txt", "old text");
  int handle = Create("C:\\README.TXT", 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write(handle, "new", 3), 3);
  Close(handle);
  EXPECT_EQ(Contents(scratch.c() / "readme.txt"), "new");
  // Shows that the old host name was kept and no second file made beside it. This check needs a
  // host file system that tells upper from lower case.
  EXPECT_FALSE(std::filesystem::exists(scratch.c() / "README.TXT"));

  handle = Create("C:\\Letter Draft.TXT", ATTR_READ_ONLY);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write(handle, "x", 1), 1);  // the creating handle may write
  Close(handle);
  EXPECT_TRUE(std::filesystem::exists(scratch.c() / "Letter Draft.TXT"));
  std::string alias = "C:\\" + ShortAlias("Letter Draft.TXT");
  EXPECT_EQ(GetAttributes(alias.c_str()), ATTR_ARCHIVE | ATTR_READ_ONLY);
}

TEST(DosFiles, AccessModesLimitReadsAndWrites) {
  ScratchDrives scratch;
  scratch.MakeFile("X.TXT", "abc");
  // Both opens must deny nothing. With the sharing bits left at 0 the reader would bar writers,
  // and the second open would fail before the access check is reached.
  int reader = Open("C:\\X.TXT", OPEN_READ | SHARE_DENY_NONE);
  int writer = Open("C:\\X.TXT", OPEN_WRITE | SHARE_DENY_NONE);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  char byte;
  EXPECT_EQ(Write(reader, "z", 1), -DOSERR_ACCESS_DENIED);
  EXPECT_EQ(Read(writer, &byte, 1), -DOSERR_ACCESS_DENIED);
  Close(reader);
  Close(writer);
}

// In each mode byte the high digit is the sharing mode and the low digit the access: 0x12 is deny
// all with read and write, 0x31 deny read with write only. The rule works both ways: the second
// open's access must be allowed by the first's sharing, and the first's access by the second's
// sharing. That is why 0x42 then 0x20 fails although the first open bars nothing.
TEST(DosFiles, SharingModesBetweenTwoOpensOfOneProcess) {
  struct Case {
    BYTE first;
    BYTE second;
    bool allowed;
  } cases[] = {
      {0x42, 0x42, true},   // both share everything
      {0x20, 0x20, true},   // two readers that bar writers
      {0x20, 0x40, true},   // a reader that bars writers, a reader that bars nothing
      {0x20, 0x42, false},  // a writer where writing is barred
      {0x42, 0x20, false},  // barring writing while someone writes
      {0x12, 0x40, false},  // exclusive: nobody else at all
      {0x40, 0x12, false},
      {0x12, 0x12, false},
      {0x30, 0x40, false},  // reading barred
      {0x31, 0x41, true},   // two writers, reading barred, nobody reads
      {0x00, 0x02, false},  // compatibility mode bars writing
      {0x00, 0x00, true},
  };
  ScratchDrives scratch;
  scratch.MakeFile("MAILBOX.IDX", "index");
  for (const Case& c : cases) {
    // Must succeed in every round, so a handle left over from the round before would show up here
    // as a refusal.
    int first = Open("C:\\MAILBOX.IDX", c.first);
    ASSERT_GE(first, 0);
    int second = Open("C:\\MAILBOX.IDX", c.second);
    if (c.allowed) {
      EXPECT_GE(second, 0) << std::hex << int(c.first) << " then " << int(c.second);
      Close(second);
    } else {
      EXPECT_EQ(second, -DOSERR_SHARING_VIOLATION) << std::hex << int(c.first) << " then " << int(c.second);
    }
    Close(first);
  }
  // Closing releases everything: an exclusive open succeeds afterwards.
  int exclusive = Open("C:\\MAILBOX.IDX", 0x12);
  EXPECT_GE(exclusive, 0);
  Close(exclusive);
}

TEST(DosFiles, CreateOverAFileOthersBarFromWritingLeavesItIntact) {
  ScratchDrives scratch;
  scratch.MakeFile("AAAAAAAB", "a stored message");
  int reader = Open("C:\\AAAAAAAB", OPEN_READ | SHARE_DENY_WRITE);
  ASSERT_GE(reader, 0);
  // Create asks for read and write access, which the reader's mode forbids. The content check that
  // follows proves the refusal comes before the file is emptied.
  EXPECT_EQ(Create("C:\\AAAAAAAB", 0), -DOSERR_SHARING_VIOLATION);
  EXPECT_EQ(Contents(scratch.c() / "AAAAAAAB"), "a stored message");
  Close(reader);
}

TEST(DosFiles, SeekAndAZeroWriteSetTheLength) {
  ScratchDrives scratch;
  int handle = Create("C:\\LEN.DAT", 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write(handle, "0123456789", 10), 10);
  DWORD position = 0;
  EXPECT_EQ(Seek(handle, 4, 0, &position), 0);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(Write(handle, nullptr, 0), 0);  // cut at 4
  EXPECT_EQ(Seek(handle, 0, 2, &position), 0);
  EXPECT_EQ(position, 4u);
  // The position may lie beyond the end, here 8 in a file of 4 bytes; the empty write that follows
  // is what makes the file longer.
  EXPECT_EQ(Seek(handle, 8, 0, &position), 0);
  EXPECT_EQ(Write(handle, nullptr, 0), 0);  // extend to 8 with zero bytes
  // Counts from the current position, 8 - 3 = 5, so it also shows that the empty write did not
  // move the position.
  EXPECT_EQ(Seek(handle, -3, 1, &position), 0);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(Seek(handle, 0, 3, &position), -DOSERR_INVALID_FUNCTION);
  Close(handle);
  // The length 8 is given because a string built from the literal alone would stop at the first
  // zero byte.
  EXPECT_EQ(Contents(scratch.c() / "LEN.DAT"), std::string("0123\0\0\0\0", 8));
}

TEST(DosFiles, HandlesAreSmallNumbersReusedLowestFirstUntilTheTableIsFull) {
  ScratchDrives scratch;
  scratch.MakeFile("X.TXT");
  std::vector<int> handles;
  // Runs from 5 to 254, so 250 opens fill the table. Each must get exactly the next number, which
  // holds only if nothing was open beforehand.
  for (int i = kFirstFileHandle; i <= kLastFileHandle; ++i) {
    int handle = Open("C:\\X.TXT", OPEN_READ | SHARE_DENY_NONE);
    ASSERT_EQ(handle, i);
    handles.push_back(handle);
  }
  EXPECT_EQ(Open("C:\\X.TXT", OPEN_READ | SHARE_DENY_NONE), -DOSERR_TOO_MANY_OPEN_FILES);
  Close(kFirstFileHandle + 3);
  EXPECT_EQ(Open("C:\\X.TXT", OPEN_READ | SHARE_DENY_NONE), kFirstFileHandle + 3);
  // The list still holds the number closed and handed out again above, so closing each entry once
  // releases the reopened file too.
  for (int handle : handles) Close(handle);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST(DosFiles, RenameNeverReplacesAndStaysOnItsDrive) {
  ScratchDrives scratch;
  scratch.MakeFile("OLD.TXT", "old");
  scratch.MakeFile("TAKEN.TXT", "taken");
  scratch.MakeFile("SUB/KEEP.TXT");
  EXPECT_EQ(Rename("C:\\OLD.TXT", "C:\\TAKEN.TXT"), -DOSERR_ACCESS_DENIED);
  EXPECT_EQ(Contents(scratch.c() / "TAKEN.TXT"), "taken");
  EXPECT_EQ(Rename("C:\\OLD.TXT", "C:\\SUB\\Moved.txt"), 0);
  EXPECT_EQ(Contents(scratch.c() / "SUB" / "Moved.txt"), "old");
  // Both paths lead to the same host file, so the check for a name already taken must not count
  // the file itself as the obstacle.
  EXPECT_EQ(Rename("C:\\SUB\\MOVED.TXT", "C:\\SUB\\MOVED.TXT"), 0);  // a change of case only
  EXPECT_TRUE(std::filesystem::exists(scratch.c() / "SUB" / "MOVED.TXT"));
  EXPECT_EQ(Rename("C:\\MISSING.TXT", "C:\\NEW.TXT"), -DOSERR_FILE_NOT_FOUND);
  std::filesystem::create_directories(scratch.base() / "D");
  // The variable maps drive D: to a host folder and takes effect with the reload. D: holds no
  // TAKEN.TXT, so the expected error comes from the change of drive and not from a name in use.
  setenv("TALVO_DRIVE_D", (scratch.base() / "D").c_str(), 1);
  ReloadDriveSettings();
  EXPECT_EQ(Rename("C:\\TAKEN.TXT", "D:\\TAKEN.TXT"), -DOSERR_NOT_SAME_DEVICE);
  unsetenv("TALVO_DRIVE_D");
}

TEST(DosFiles, FileTimesKeepTwoSecondSteps) {
  ScratchDrives scratch;
  int handle = Create("C:\\STAMP.TXT", 0);
  ASSERT_GE(handle, 0);
  // Years since 1980 start at bit 9, the month at bit 5 and the day at bit 0: 14, 3 and 17 give
  // 0x1C71. The time has hours at bit 11, minutes at bit 5 and seconds halved: 13, 45 and 29 give
  // 0x6DBD.
  const WORD date = static_cast<WORD>(((1994 - 1980) << 9) | (3 << 5) | 17);
  const WORD time = static_cast<WORD>((13 << 11) | (45 << 5) | (58 / 2));
  EXPECT_EQ(SetFileDateTime(handle, date, time), 0);
  WORD got_date = 0;
  WORD got_time = 0;
  EXPECT_EQ(GetFileDateTime(handle, &got_date, &got_time), 0);
  EXPECT_EQ(got_date, date);
  EXPECT_EQ(got_time, time);
  Close(handle);

  std::tm odd = UnpackDosDateTime(date, time);
  odd.tm_sec = 59;
  EXPECT_EQ(PackDosTime(odd), time);  // 13:45:59 is stored as 13:45:58
  std::tm early{};
  // tm_year counts from 1900 and tm_mon from 0, so this is ten years before the first year the
  // encoding can hold; packing must clamp it rather than store a negative year.
  early.tm_year = 70;
  early.tm_mon = 0;
  early.tm_mday = 1;
  EXPECT_EQ(PackDosDate(early), (1 << 5) | 1);  // before 1980: 1 January 1980
}

}  // namespace
}  // namespace platform::dos

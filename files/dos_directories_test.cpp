/*
 * Tests the directory, drive and search functions against scratch host directories that serve as
 * DOS drives. Files are made through the host and then looked up by DOS path, so the name mapping
 * is tested along with the calls. Three helpers run a First and Next pair to its end and collect
 * the names, and the remaining checks call the functions directly to see their codes.
 */
#include "files/dos_directories.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "platform/dos/names.h"
#include "platform/dos/scratch_drives.h"

namespace {

using platform::dos::ScratchDrives;
using Names = std::vector<std::string>;

// Stops at the first nonzero result, so a failed search and one without matches both give an empty
// list. The name buffer fits 8 + 1 + 3 characters and the terminating zero.
Names Subdirectories(const char* pattern) {
  Names names;
  char name[13];
  for (int result = DosFirstSubdirectory(pattern, name); result == 0; result = DosNextSubdirectory(name))
    names.push_back(name);
  return names;
}

Names Files(const char* pattern) {
  Names names;
  char name[13];
  for (int result = DosFirstFile(pattern, name); result == 0; result = DosNextFile(name)) names.push_back(name);
  return names;
}

Names Drives() {
  Names names;
  char text[3];
  for (int result = DosFirstDrive(text); result == 0; result = DosNextDrive(text)) names.push_back(text);
  return names;
}

TEST(DosSearches, SubdirectoriesAndFilesAreListedUnderTheirDosNames) {
  ScratchDrives scratch;
  scratch.MakeFile("Work/readme.txt");
  scratch.MakeFile("Work/Quarterly report.pdf");
  scratch.MakeFile("Work/.profile");
  scratch.MakeFile("Work/Old Letters/a.txt");
  scratch.MakeFile("Work/NAMES/x.nmy");
  scratch.MakeFile("Work/.cache/x");
  // A read-only file has to turn up in the file lists like the others.
  std::ofstream(scratch.c() / "Work" / "locked.txt") << "r";
  std::filesystem::permissions(scratch.c() / "Work" / "locked.txt", std::filesystem::perms::owner_read);

  // The lists are compared element by element, so the order counts as well. ".cache" and
  // ".profile" are missing from the expected names.
  EXPECT_EQ(Subdirectories("C:\\WORK\\*.*"), (Names{"NAMES", platform::dos::ShortAlias("Old Letters")}));
  EXPECT_EQ(Files("C:\\WORK\\*.*"), (Names{"QUAR~BWA.PDF", "LOCKED.TXT", "README.TXT"}));
  EXPECT_EQ(Files("c:\\work\\*.txt"), (Names{"LOCKED.TXT", "README.TXT"}));
  EXPECT_EQ(Subdirectories("C:\\*.*"), (Names{"WORK"}));  // never "." or ".."
  // From here the patterns have no drive or directory, so they are looked up in the directory just
  // made current.
  ASSERT_EQ(DosChangeDirectory("C:\\WORK\\NAMES"), 0);
  EXPECT_EQ(Subdirectories("*.*"), Names{});
  EXPECT_EQ(Files("*.NM?"), (Names{"X.NMY"}));

  char name[13];
  // The helpers hide the result codes, so these are checked directly, including a Next call after
  // a First that found nothing.
  EXPECT_EQ(DosFirstFile("C:\\WORK\\*.XYZ", name), DERR_NO_MORE_FILES);
  EXPECT_EQ(DosNextFile(name), DERR_NO_MORE_FILES);
  EXPECT_EQ(DosFirstSubdirectory("C:\\NOWHERE\\*.*", name), DERR_NO_MORE_SUBDIRECTORIES);
}

TEST(DosSearches, FileExistsLeavesAPendingSearchAlone) {
  ScratchDrives scratch;
  scratch.MakeFile("A.TXT");
  scratch.MakeFile("B.TXT");
  char name[13];
  ASSERT_EQ(DosFirstFile("C:\\*.TXT", name), 0);
  EXPECT_STREQ(name, "A.TXT");
  // FileExists runs a search of its own between the two steps. If it used the shared search area,
  // the next call would go on from its search and miss B.TXT.
  EXPECT_EQ(FileExists("C:\\A.TXT"), 1);
  ASSERT_EQ(DosNextFile(name), 0);
  EXPECT_STREQ(name, "B.TXT");
}

TEST(DosDrivesOfTheFileServices, DrivesAreFloppiesAndMappedDrives) {
  ScratchDrives scratch;
  std::filesystem::create_directories(scratch.base() / "mail-server");
  std::ofstream(scratch.base() / "WIN.INI") << "[drives]\nF=" << (scratch.base() / "mail-server").string()
                                             << "\nFloppies=2\n";
  // WIN.INI was written after the scratch drives were set up, so the settings must be read again
  // for F: and the second floppy to appear.
  platform::dos::ReloadDriveSettings();
  Names drives = Drives();
  // C:, F: and the floppies; the program's own drive (Z: or below) comes last.
  ASSERT_GE(drives.size(), 4u);
  EXPECT_EQ((Names{drives[0], drives[1], drives[2], drives[3]}), (Names{"A:", "B:", "C:", "F:"}));
  char text[3];
  DosFirstDrive(text);
  while (DosNextDrive(text) == 0) {
  }
  // One more call after the end must give the end code again and not start over at A:.
  EXPECT_EQ(DosNextDrive(text), DERR_NO_MORE_DRIVES);

  std::ofstream(scratch.base() / "mail-server" / "Talvosys.ini") << "MAILBOXPATH=F:\\\r\n";
  int handle = FsOpen("F:\\TALVOSYS.INI", 32);  // a drive mapped through WIN.INI
  EXPECT_GE(handle, 0);
  FsClose(handle);

  EXPECT_EQ(DosSelectDrive("a:"), 0);
  DosGetDrive(text);
  EXPECT_STREQ(text, "A:");
  EXPECT_EQ(DosSelectDrive("1:"), DERR_BAD_DRIVE);
  EXPECT_EQ(DosSelectDrive("q"), DERR_BAD_DRIVE);  // a letter of no present drive
  // Neither of the two failed selections may have moved the current drive away from A:.
  DosGetDrive(text);
  EXPECT_STREQ(text, "A:");
}

TEST(DosCurrentDirectory, ChangesAndReadsWithALeadingBackslash) {
  ScratchDrives scratch;
  scratch.MakeFile("Mail/Data/x");
  char text[kPathBufferSize];
  EXPECT_EQ(DosGetDirectory(text), 0);
  EXPECT_STREQ(text, "\\");
  EXPECT_EQ(DosChangeDirectory("c:\\mail\\data"), 0);
  EXPECT_EQ(DosGetDirectory(text), 0);
  EXPECT_STREQ(text, "\\MAIL\\DATA");
  // With 4 bytes, 3 remain after the backslash, too few for "MAIL\\DATA" and its terminating zero.
  EXPECT_EQ(DosGetDirectory(text, 4), DERR_GET_DIRECTORY);
  // A relative name: the host check below shows that it lands in the current directory, Mail/Data.
  EXPECT_EQ(DosMakeDirectory("NEW"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.c() / "Mail" / "Data" / "NEW"));
  EXPECT_EQ(DosMakeDirectory("NEW"), DERR_MAKE_DIRECTORY);
  EXPECT_EQ(DosRemoveDirectory("NEW"), 0);
  EXPECT_EQ(DosRemoveDirectory("NEW"), DERR_REMOVE_DIRECTORY);
  EXPECT_EQ(DosChangeDirectory("NOWHERE"), DERR_CHANGE_DIRECTORY);
}

}  // namespace

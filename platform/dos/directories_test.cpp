/*
 * Runs the directory services against real host directories below a scratch drive C:, setting up
 * files from the host side and looking at them through DOS paths. The Listing helper drives
 * FindFirst and FindNext to the end, while exact error numbers are checked by direct calls. Within
 * a test the steps build on each other, because the current directory persists from call to call.
 */
#include "platform/dos/directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/scratch_drives.h"

namespace platform::dos {
namespace {

// Directories are put in brackets so one list shows both name and kind. Any nonzero result ends
// the loop, so a failed search and one without matches both give an empty list.
std::vector<std::string> Listing(const char* pattern, WORD attributes) {
  std::vector<std::string> names;
  FindState state;
  FindEntry entry;
  for (int result = FindFirst(pattern, attributes, &state, &entry); result == 0; result = FindNext(&state, &entry)) {
    std::string name = entry.name;
    if (entry.attributes & ATTR_DIRECTORY) name = "[" + name + "]";
    names.push_back(name);
  }
  return names;
}

using Names = std::vector<std::string>;

TEST(DosDirectories, SearchesListShortNamesAndAliasesInNameOrder) {
  ScratchDrives scratch;
  scratch.MakeFile("Work/readme.txt", "12345");
  scratch.MakeFile("Work/Quarterly report.pdf");
  scratch.MakeFile("Work/.hidden");
  scratch.MakeFile("Work/Sub Folder/x");
  scratch.MakeFile("Work/NAMES.NMY");

  // With no attributes asked for, the hidden file and the subdirectory stay out.
  EXPECT_EQ(Listing("C:\\WORK\\*.*", 0), (Names{"NAMES.NMY", "QUAR~BWA.PDF", "README.TXT"}));
  // Host-name order: ".hidden" < "NAMES.NMY" < "Quarterly report.pdf" < "Sub Folder" < "readme.txt".
  EXPECT_EQ(Listing("C:\\WORK\\*.*", ATTR_DIRECTORY),
            (Names{"[.]", "[..]", "NAMES.NMY", "QUAR~BWA.PDF", "[" + ShortAlias("Sub Folder") + "]", "README.TXT"}));
  // The alias comes first because the order follows the host name, and "." sorts before letters.
  EXPECT_EQ(Listing("C:\\WORK\\*.*", ATTR_HIDDEN),
            (Names{ShortAlias(".hidden"), "NAMES.NMY", "QUAR~BWA.PDF", "README.TXT"}));
  EXPECT_EQ(Listing("C:\\WORK\\*.NM?", 0), (Names{"NAMES.NMY"}));
  EXPECT_EQ(Listing("C:\\*.*", ATTR_DIRECTORY), (Names{"[WORK]"}));  // no dots in a root
  EXPECT_EQ(Listing("C:\\WORK\\*.XYZ", 0), Names{});

  FindState state;
  FindEntry entry;
  // A lower-case pattern finds the same entry; the size is that of the text "12345".
  ASSERT_EQ(FindFirst("c:\\work\\readme.*", 0, &state, &entry), 0);
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.attributes, ATTR_ARCHIVE);
  EXPECT_EQ(FindNext(&state, &entry), -DOSERR_NO_MORE_FILES);
  EXPECT_EQ(FindFirst("C:\\MISSING\\*.*", 0, &state, &entry), -DOSERR_PATH_NOT_FOUND);
}

TEST(DosDirectories, CurrentDirectoryIsKeptPerDriveInDosNames) {
  ScratchDrives scratch;
  scratch.MakeFile("Mail/Long Folder Name/x.txt", "x");
  char text[80];
  EXPECT_EQ(GetCurrentDirectory(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ChangeDirectory("c:\\mail\\long folder name"), 0);
  EXPECT_EQ(GetCurrentDirectory(2, text, sizeof text), 0);
  // rfind with position 0 tests for a prefix: only the start of the alias is pinned down, not its
  // tail.
  EXPECT_EQ(std::string(text).rfind("MAIL\\LONG~", 0), 0u) << text;
  // Succeeds only if the path is looked up in the directory just made current.
  int handle = Open("X.TXT", OPEN_READ);  // relative to the current directory
  EXPECT_GE(handle, 0);
  Close(handle);
  EXPECT_EQ(ChangeDirectory(".."), 0);
  EXPECT_EQ(GetCurrentDirectory(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "MAIL");
  EXPECT_EQ(ChangeDirectory("C:\\NOWHERE"), -DOSERR_PATH_NOT_FOUND);
  // A path that ends in a file cannot become current. Both failed changes leave MAIL in place for
  // the next check.
  EXPECT_EQ(ChangeDirectory("\\MAIL\\LONG FOLDER NAME\\X.TXT"), -DOSERR_PATH_NOT_FOUND);
  // "MAIL" with its terminator needs 5 bytes, and only 3 are offered.
  EXPECT_EQ(GetCurrentDirectory(2, text, 3), -DOSERR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetCurrentDirectory(7, text, sizeof text), -DOSERR_INVALID_DRIVE);
}

TEST(DosDirectories, MakeAndRemoveDirectories) {
  ScratchDrives scratch;
  EXPECT_EQ(MakeDirectory("C:\\JOHNSON0"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.c() / "JOHNSON0"));
  EXPECT_EQ(MakeDirectory("C:\\johnson0"), -DOSERR_ACCESS_DENIED);  // exists already
  // The parent is missing, so this is a path error and no directory is made on the way.
  EXPECT_EQ(MakeDirectory("C:\\MISSING\\SUB"), -DOSERR_PATH_NOT_FOUND);
  scratch.MakeFile("JOHNSON0/MAILBOX.IDX");
  EXPECT_EQ(RemoveDirectory("C:\\JOHNSON0"), -DOSERR_ACCESS_DENIED);  // not empty
  EXPECT_EQ(Delete("C:\\JOHNSON0\\MAILBOX.IDX"), 0);
  // Deleting the file first leaves the current directory as the sole reason for the refusal that
  // follows.
  EXPECT_EQ(ChangeDirectory("C:\\JOHNSON0"), 0);
  EXPECT_EQ(RemoveDirectory("C:\\JOHNSON0"), -DOSERR_CURRENT_DIRECTORY);
  // Moves C: back to its root so that the directory can be removed.
  EXPECT_EQ(ChangeDirectory("\\"), 0);
  EXPECT_EQ(RemoveDirectory("C:\\JOHNSON0"), 0);
  // C: stands at its root here, yet the answer is access denied and not "current directory", which
  // pins the order of the tests in RemoveDirectory.
  EXPECT_EQ(RemoveDirectory("C:\\"), -DOSERR_ACCESS_DENIED);
  EXPECT_EQ(RemoveDirectory("C:\\JOHNSON0"), -DOSERR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace platform::dos

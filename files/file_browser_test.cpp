/*
 * Checks the path helpers on plain strings, and the browser on a small directory tree with a
 * dialog holding an edit field, a sorted list and a label. The tests move about with ChangeToEntry
 * or ChangeToDirectory and read the outcome back through the fixture's helpers. The current
 * directory and browser_pattern belong to the whole process, so SetUp sets both before each test;
 * inside a test, steps build on the place and pattern that earlier steps left.
 */
#include "files/file_browser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"

namespace {

namespace hl = platform::headless;
using platform::dos::ScratchDrives;
using Lines = std::vector<std::string>;

constexpr int kField = 1900;
constexpr int kList = 1910;
constexpr int kLabel = 1920;

// `size` may be at most the 80 bytes of the buffer; a smaller one shows where the output is cut.
std::string Shorten(const char* path, int width, size_t size = 80) {
  char shown[80];
  ShortenPath(path, width, shown, size);
  return shown;
}

TEST(ShortenPath, LeadingNamesGoUntilThePathFits) {
  struct Case {
    const char* path;
    int width;
    const char* shown;
  };
  // The first path has 41 characters, and 27 of the 31 are left once "...\" is taken off. Dropping
  // ONE, TWO, THREE and FOUR brings the length to 38, 35, 30 and 26, so FIVE stays.
  const Case cases[] = {
      {"C:\\ONE\\TWO\\THREE\\FOUR\\FIVE\\SIXTH\\FILE.TXT", 31, "C:\\...\\FIVE\\SIXTH\\FILE.TXT"},
      {"C:\\MAIL\\LETTER.TXT", 31, "C:\\MAIL\\LETTER.TXT"},
      {"C:\\MAIL\\LETTER.TXT", 18, "C:\\MAIL\\LETTER.TXT"},  // exactly the width
      {"C:\\MAIL\\LETTER.TXT", 17, "C:\\...\\LETTER.TXT"},
      // The last name stays even when it alone is wider.
      {"C:\\A\\VERYLONGNAMEOFAFILE.TXT", 10, "C:\\...\\VERYLONGNAMEOFAFILE.TXT"},
      {"C:\\", 25, "C:\\"},
      {"C:", 25, "C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shorten(c.path, c.width), c.shown) << c.path << " " << c.width;
  // A small output is cut, never written past.
  EXPECT_EQ(Shorten("C:\\ONE\\TWO\\THREE\\FOUR\\FIVE\\SIXTH\\FILE.TXT", 31, 10), "C:\\...\\FI");
}

TEST(ResolveParentSteps, EachStepUpTakesTheNameBeforeItAndStopsAtTheRoot) {
  struct Case {
    const char* path;
    const char* resolved;
  };
  // In \A\..\..\B the first step up removes A, the second finds nothing left to remove, and B
  // lands under the root.
  const Case cases[] = {
      {"\\A\\B\\..\\C", "\\A\\C"}, {"\\A\\B\\..", "\\A"},      {"\\..\\X", "\\X"},
      {"\\A\\..\\..\\B", "\\B"},   {"\\..\\..\\..", "\\"},     {"\\", "\\"},
      {"\\A\\.\\B\\", "\\A\\B"},   {"..", "\\"},
  };
  for (const Case& c : cases) {
    char resolved[72];
    ResolveParentSteps(c.path, resolved, sizeof resolved);
    EXPECT_STREQ(resolved, c.resolved) << c.path;
  }
}

class FileBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    scratch_.MakeFile("MAIL/LETTER.TXT");
    scratch_.MakeFile("MAIL/NOTES.TXT");
    scratch_.MakeFile("MAIL/PICTURE.PCX");
    scratch_.MakeFile("MAIL/OLD/ARCHIVE.TXT");
    // Too long for a DOS name of eight characters and an extension, so it has to be listed under
    // an alias.
    scratch_.MakeFile("MAIL/A long host name.txt");
    scratch_.MakeFile("README.TXT");
    // Must not turn up in the list; the exact lists expected below would show it.
    std::filesystem::create_directories(scratch_.c() / "MAIL" / ".hidden");
    dialog_ = CreateWindow("STATIC", "Browser", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE, 8, 8, 200, 16, dialog_, static_cast<HMENU>(kField), 0, nullptr);
    // LBS_SORT decides the order the tests expect: the browser adds "[..]" before the drives, yet
    // "[-C-]" comes first because '-' sorts before '.'.
    CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_SORT | LBS_NOTIFY, 8, 40, 200, 160, dialog_,
                 static_cast<HMENU>(kList), 0, nullptr);
    CreateWindow("Static", "", WS_CHILD | WS_VISIBLE, 8, 24, 200, 16, dialog_, static_cast<HMENU>(kLabel), 0,
                 nullptr);
    std::strcpy(browser_pattern, "*.TXT");
    // An ASSERT, because the tests take C:\MAIL as their starting point.
    ASSERT_EQ(ChangeToDirectory("C:\\MAIL\\"), 0);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    // The variables belong to the process and would otherwise still be set for the tests that
    // follow.
    unsetenv("TALVO_FLOPPIES");
    unsetenv("TALVO_DRIVE_A");
  }

  // The list with every drive entry but C:'s left out (the program's own folder may be
  // mapped onto a drive of its own).
  Lines Listed() {
    FillFileBrowser(dialog_, kList);
    Lines lines;
    for (const std::string& line : hl::ListLines(GetDlgItem(dialog_, kList))) {
      // "[-A-]" is kept along with "[-C-]", so that a floppy drive showing up without being
      // configured would be noticed.
      if (line.size() == 5 && line.compare(0, 2, "[-") == 0 && line != "[-C-]" && line != "[-A-]") continue;
      lines.push_back(line);
    }
    return lines;
  }
  std::string Place() {
    char drive[3], directory[72];
    DosGetDrive(drive);
    DosGetDirectory(directory);
    return std::string(drive) + directory;
  }
  std::string Label() {
    // The paths checked through this label are shorter than 25 characters, so they appear whole.
    ShowBrowserDirectory(dialog_, kLabel, 25);
    return hl::TextOf(GetDlgItem(dialog_, kLabel));
  }
  // Chooses the line as a user would and gives the text that lands in the field. The list must
  // have been filled for the current directory before; a line that is not in it leaves the earlier
  // selection as it was.
  std::string Chosen(const std::string& line) {
    const Lines lines = hl::ListLines(GetDlgItem(dialog_, kList));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) SendDlgItemMessage(dialog_, kList, LB_SETCURSEL, i, 0);
    }
    BrowserSelection(dialog_, kList, kField);
    return hl::TextOf(GetDlgItem(dialog_, kField));
  }

  ScratchDrives scratch_;
  HWND dialog_ = 0;
};

TEST_F(FileBrowser, ListsParentDrivesSubdirectoriesAndMatchingFiles) {
  const Lines lines = Listed();
  // Stops the test before the indexing below could run past a shorter list. PICTURE.PCX is missing
  // because the pattern is *.TXT.
  ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "[-C-]");
  EXPECT_EQ(lines[1], "[..]");
  EXPECT_EQ(lines[2], "[OLD]");
  // The long host name shows under its short alias, with the extension of the long name.
  EXPECT_EQ(lines[3].size(), 12u) << lines[3];
  // Twelve characters are eight for the name, the dot and three for the extension; the tilde
  // follows the first four.
  EXPECT_EQ(lines[3].substr(4, 1), "~");
  EXPECT_EQ(lines[3].substr(8), ".TXT");
  EXPECT_EQ(lines[4], "LETTER.TXT");
  EXPECT_EQ(lines[5], "NOTES.TXT");
  EXPECT_EQ(Label(), "C:\\MAIL\\*.TXT");
}

TEST_F(FileBrowser, TypedPatternDirectoryParentAndRoot) {
  // Set to something else first, so that *.PCX below can only have come from ChangeToEntry.
  std::strcpy(browser_pattern, "*.*");
  ASSERT_EQ(ChangeToEntry("*.PCX"), 0);
  EXPECT_STREQ(browser_pattern, "*.PCX");
  EXPECT_EQ(Listed(), (Lines{"[-C-]", "[..]", "[OLD]", "PICTURE.PCX"}));
  EXPECT_EQ(Label(), "C:\\MAIL\\*.PCX");

  ASSERT_EQ(ChangeToEntry("OLD\\*.TXT"), 0);  // a pattern in another directory
  EXPECT_EQ(Place(), "C:\\MAIL\\OLD");
  EXPECT_EQ(Listed(), (Lines{"[-C-]", "[..]", "ARCHIVE.TXT"}));

  EXPECT_EQ(Chosen("[..]"), "..");
  ASSERT_EQ(ChangeToEntry(".."), 0);
  EXPECT_EQ(Place(), "C:\\MAIL");
  ASSERT_EQ(ChangeToEntry(".."), 0);
  EXPECT_EQ(Place(), "C:\\");
  EXPECT_EQ(Listed(), (Lines{"[-C-]", "[MAIL]", "README.TXT"}));  // no "[..]" at the root
  EXPECT_EQ(Label(), "C:\\*.TXT");
  ASSERT_EQ(ChangeToEntry("..\\..\\MAIL"), 0);  // above the root stays at the root
  EXPECT_EQ(Place(), "C:\\MAIL");
  // Refills the list for C:\MAIL; it still holds the root's entries, without LETTER.TXT.
  Listed();
  EXPECT_EQ(Chosen("LETTER.TXT"), "LETTER.TXT");
  // An index of -1 clears the selection. The field still holds LETTER.TXT from the step before, so
  // this shows that it is emptied and not just left alone.
  SendDlgItemMessage(dialog_, kList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  BrowserSelection(dialog_, kList, kField);
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog_, kField)), "");
}

TEST_F(FileBrowser, WhatNamesNoPlaceLeavesDriveAndDirectoryAsTheyWere) {
  // The texts fail for different reasons: LETTER.TXT is a file, Q: is a drive that is not there,
  // XY: is no drive at all, and others name directories that do not exist.
  const char* texts[] = {"LETTER.TXT", "GONE", "\\NOWHERE\\", "Q:", "Q:\\MAIL", "XY:", "OLD\\GONE\\"};
  for (const char* text : texts) {
    EXPECT_EQ(ChangeToEntry(text), BROWSER_NOT_A_PLACE) << text;
    EXPECT_EQ(Place(), "C:\\MAIL") << text;
  }
  EXPECT_EQ(ChangeToDirectory("Q:\\MAIL\\"), -1);
  EXPECT_EQ(ChangeToDirectory("C:\\GONE\\"), -1);
  EXPECT_EQ(Place(), "C:\\MAIL");
  // A pattern typed with a directory that is not there is still taken over.
  EXPECT_EQ(ChangeToEntry("GONE\\*.DOC"), BROWSER_NOT_A_PLACE);
  EXPECT_STREQ(browser_pattern, "*.DOC");
}

TEST_F(FileBrowser, APatternOverTwelveCharactersIsRefusedAndThePatternStays) {
  EXPECT_EQ(ChangeToEntry("ABCDEFGH.TX?"), 0);  // twelve: taken
  EXPECT_STREQ(browser_pattern, "ABCDEFGH.TX?");
  // Nine characters before the dot make 13 in all. The refusal comes before the directory is
  // tried, so OLD is not entered either, as the last check shows.
  EXPECT_EQ(ChangeToEntry("OLD\\ABCDEFGHI.TX?"), BROWSER_PATTERN_TOO_LONG);
  EXPECT_EQ(ChangeToEntry("*.TXTTTTTTTTTTTTTTTTTTTTTTT"), BROWSER_PATTERN_TOO_LONG);
  EXPECT_STREQ(browser_pattern, "ABCDEFGH.TX?");
  EXPECT_EQ(Place(), "C:\\MAIL");
}

TEST_F(FileBrowser, AFloppyDriveShowsOnlyWhenConfiguredAndLeadsToItsDirectory) {
  EXPECT_EQ(Listed()[0], "[-C-]");
  std::filesystem::create_directories(scratch_.base() / "A" / "DISK");
  setenv("TALVO_FLOPPIES", "1", 1);
  setenv("TALVO_DRIVE_A", (scratch_.base() / "A").c_str(), 1);
  // Called once both variables are set, so that the drive settings are read with A: in them.
  platform::dos::ReloadDriveSettings();
  // Leaves A: at \DISK before going back to C:. The bare "A:" below can reach \DISK only if each
  // drive remembers its own directory.
  ASSERT_EQ(ChangeToDirectory("A:\\DISK"), 0);
  ASSERT_EQ(ChangeToDirectory("C:\\MAIL"), 0);
  const Lines lines = Listed();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[-A-]");
  EXPECT_EQ(Chosen("[-A-]"), "A:");
  ASSERT_EQ(ChangeToEntry("A:"), 0);
  EXPECT_EQ(Place(), "A:\\DISK");  // that drive's own current directory
}

TEST_F(FileBrowser, MakeFullPathCompletesDriveAndDirectory) {
  struct Case {
    const char* text;
    const char* full;
  };
  // C:\A\B.TXT does not exist on the scratch drive: completing a path does not look for the file.
  // In "c:x.txt" the drive is given but the directory is not, so it is filled in from C:'s current
  // one.
  const Case cases[] = {
      {"letter.txt", "C:\\MAIL\\LETTER.TXT"},
      {"old\\archive.txt", "C:\\MAIL\\OLD\\ARCHIVE.TXT"},
      {"\\readme.txt", "C:\\README.TXT"},
      {"c:x.txt", "C:\\MAIL\\X.TXT"},
      {"C:\\A\\B.TXT", "C:\\A\\B.TXT"},
  };
  for (const Case& c : cases) {
    char text[kPathBufferSize];
    std::strcpy(text, c.text);
    EXPECT_EQ(MakeFullPath(text), 0) << c.text;
    EXPECT_STREQ(text, c.full) << c.text;
  }
  // The directory of the absent drive cannot be read, so the call returns before it writes to the
  // text.
  char missing[kPathBufferSize] = "Q:NAME.TXT";
  EXPECT_LT(MakeFullPath(missing), 0);
  EXPECT_STREQ(missing, "Q:NAME.TXT");
}

}  // namespace

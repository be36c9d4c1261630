/*
 * Drives the print engine against PDF files in a test directory and checks the pages, the abort
 * window, the owner's enabled state and the error codes that reach the recording shell. The first
 * two tests cover plain functions and need no job; the others share the fixture's owner window,
 * PDF path and WIN.INI. Tests that read text back are skipped without the PDF tools, while those
 * about windows, files or reports run without them. The device entry is cached between jobs, so a
 * test that changes the printer has to make the engine read it again.
 */
#include "print/print_engine.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/headless/driver.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resources.h"
#include "platform/print/print_job.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"
#include "print/print_fixture_test.h"
#include "shell/testing/recording_shell.h"

namespace {

using namespace print_testing;

using PrintEngine = PrintFixture;

// Covers blanks around the driver, a port that ends at its first blank, an entry without commas
// and an empty driver between two commas.
TEST(DeviceEntry, SplitsIntoNameDriverAndPort) {
  struct Case {
    const char* entry;
    const char* name;
    const char* driver;
    const char* port;
  } cases[] = {
      {"HP LaserJet,HPPCL,LPT1:", "HP LaserJet", "HPPCL", "LPT1:"},
      {"Epson, EPSON9 ,COM1:", "Epson", "EPSON9", "COM1:"},
      {"Talvo PDF,PDF,FILE:/tmp/a b.pdf", "Talvo PDF", "PDF", "FILE:/tmp/a"},
      {"Queue only", "Queue only", "", ""},
      {"", "", "", ""},
      {"Lp,,LPT2:", "Lp", "", "LPT2:"},
  };
  for (const Case& c : cases) {
    PrinterDeviceEntry split;
    SplitDeviceEntry(c.entry, &split);
    EXPECT_STREQ(split.device_name, c.name) << c.entry;
    EXPECT_STREQ(split.driver, c.driver) << c.entry;
    EXPECT_STREQ(split.port, c.port) << c.entry;
  }
}

// The same codes are tried with bit 0x4000 cleared, which marks a failure the system has already
// reported, and must then give 0.
TEST(EscapeFailures, OnlyUnreportedMemoryDiskAndGeneralFailuresAreReported) {
  struct Case {
    int result;
    int code;
  } cases[] = {{-5, -500}, {-4, -1210}, {-1, -12008}, {-2, 0}, {-3, 0},  {1, 0},
               {0, 0},     {-5 & ~0x4000, 0},         {-4 & ~0x4000, 0}, {-1 & ~0x4000, 0}};
  for (const Case& c : cases) EXPECT_EQ(EscapeFailureCode(c.result), c.code) << c.result;
}

// Lines printed, whether the report ends with NewPage, and the pages that come out.
TEST_F(PrintEngine, LinesFillPagesAndTheCloseSendsAnOpenPage) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  // A page holds 66 lines. The 66th turns the page by itself, so a final NewPage sends an empty
  // second one. With 65 lines NewPage sends the only page and the close adds none; with 67 the
  // close sends the page holding the last line.
  struct Case {
    int lines;
    bool final_new_page;
    int pages;
  } cases[] = {{66, true, 2}, {65, true, 1}, {65, false, 1}, {67, false, 2}, {1, false, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(OpenPrintJob("Lines", owner_), owner_);
    for (int i = 1; i <= c.lines; ++i) PrintLine(owner_, ("line-" + std::to_string(i)).c_str());
    if (c.final_new_page) NewPage(owner_);
    ClosePrintJob(owner_);
    std::string label = std::to_string(c.lines) + (c.final_new_page ? " with NewPage" : " without");
    ASSERT_EQ(PageCount(pdf_), c.pages) << label;
    std::vector<std::string> first = PageLines(pdf_, 1);
    ASSERT_FALSE(first.empty()) << label;
    EXPECT_EQ(Trimmed(first.front()), "line-1") << label;
    if (c.lines >= 66) {
      EXPECT_EQ(Trimmed(first.back()), "line-66") << label;
    }
    // The second page exists but carries no text.
    if (c.lines == 66) {
      EXPECT_TRUE(PageLines(pdf_, 2).empty()) << label;
    }
    if (c.lines == 67) {
      EXPECT_EQ(Trimmed(PageLines(pdf_, 2).front()), "line-67") << label;
    }
  }
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(PrintEngine, TextContinuesTheLineAndCrSkipsTheNextCharacter) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  OpenPrintJob("Pieces", owner_);
  PrintText(owner_, "ab", 2);
  // The count of 10 takes in both CRs, the LF and the X. The "gh" has no line end, so the "!" of
  // the next call lands on the same line.
  PrintText(owner_, "cd\r\nef\rXgh", 10);  // the X after a lone CR is skipped
  // The length returned leaves out the line end that PrintLine adds.
  EXPECT_EQ(PrintLine(owner_, "!"), 1);
  PrintLine(owner_, "last");
  ClosePrintJob(owner_);
  std::vector<std::string> lines = PageLines(pdf_, 1);
  for (auto& line : lines) line = Trimmed(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "ef", "gh!", "last"}));
}

TEST_F(PrintEngine, WrappedTextBreaksAtTheLastBlankAndCutsLongWords) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils is not installed";
  // Each case gives the text, the two columns and the lines expected. The 150 letters have no
  // blank and are cut at 70; the four words break at blanks within 10 characters; an empty line in
  // the text stays an empty line on paper.
  struct Case {
    std::string text;
    int left, right;
    std::vector<std::string> lines;  // as printed after the margin
  } cases[] = {
      {std::string(150, 'w'), 5, 75, {std::string(70, 'w'), std::string(70, 'w'), std::string(10, 'w')}},
      {"one two three four", 2, 12, {"one two", "three", "four"}},
      // a line that reaches the width breaks at its last blank even where the text ends
      {"ab cde", 0, 6, {"ab", "cde"}},
      {"first\r\nsecond\r\n\r\nfourth", 5, 75, {"first", "second", "", "fourth"}},
      {"top\r\nx \ny", 0, 4, {"top", "", "y"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(OpenPrintJob("Wrapped", owner_), owner_);
    EXPECT_EQ(PrintWrapped(owner_, c.text.c_str(), c.left, c.right), 0);
    ClosePrintJob(owner_);
    std::vector<std::string> lines = PageLines(pdf_, 1);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      // One blank more than the margin, because the engine starts its lines one character width
      // in.
      expected.push_back(line.empty() ? "" : std::string(c.left + 1, ' ') + line);
    }
    // pdftotext drops the blanks that open the page's leftmost column
    auto strip = [](std::vector<std::string> v) {
      for (auto& s : v) s = Trimmed(s);
      return v;
    };
    EXPECT_EQ(strip(lines), strip(expected)) << c.text;
  }
}

// With right at or left of `left` no character would fit and the wrapping loop could never
// advance, so the call has to return before it.
TEST_F(PrintEngine, WrappingIntoNoWidthPrintsNothingAndEnds) {
  OpenPrintJob("Narrow", owner_);
  EXPECT_EQ(PrintWrapped(owner_, "text", 10, 10), 0);
  EXPECT_EQ(PrintWrapped(owner_, "text", 10, 4), 0);
  ClosePrintJob(owner_);
}

// Titles of up to two characters show as "Untitled": "AB" does, "ABC" does not.
TEST_F(PrintEngine, TheAbortWindowShowsTheTitleAndTheOwnerWaits) {
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {{"Mail Items", "Mail Items"}, {"AB", "Untitled"}, {"", "Untitled"}, {"ABC", "ABC"}};
  for (const Case& c : cases) {
    ASSERT_EQ(OpenPrintJob(c.title, owner_), owner_);
    HWND window = PrintAbortWindow();
    ASSERT_NE(window, 0);
    EXPECT_EQ(hl::TextOf(GetDlgItem(window, 3000)), c.shown) << c.title;
    // The owner stays disabled for as long as the job is open and is enabled again by the close.
    EXPECT_FALSE(IsWindowEnabled(owner_));
    // The refused call must leave the first job alone, which the checks after the close confirm.
    EXPECT_EQ(OpenPrintJob("Second", owner_), 0) << "one job at a time";
    ClosePrintJob(owner_);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

TEST_F(PrintEngine, TheAbortWindowsCloseIsGreyed) {
  OpenPrintJob("Grey", owner_);
  HWND window = PrintAbortWindow();
  // The engine greys Close when the menu is about to open, so the test sends that message itself.
  SendMessage(window, WM_INITMENU, reinterpret_cast<WPARAM>(GetSystemMenu(window, FALSE)), 0);
  // EnableMenuItem returns the item's previous state, so getting MF_GRAYED back shows that it was
  // grey before this call.
  EXPECT_EQ(EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<int>(MF_GRAYED));
  ClosePrintJob(owner_);
}

// Each key reaches the abort window through the abort procedure while a page goes out.
TEST_F(PrintEngine, CancelInsideTheJobLeavesTheOldFileAndNoTemporary) {
  // Escape cancels through the dialog's key handling; Enter and Space press the button that has
  // the focus. The file is written anew for each key, so a leftover from the round before cannot
  // pass.
  for (WORD key : {VK_ESCAPE, VK_RETURN, VK_SPACE}) {
    { std::ofstream(pdf_) << "old"; }
    ASSERT_EQ(OpenPrintJob("Cancelled", owner_), owner_);
    HWND window = PrintAbortWindow();
    PrintLine(owner_, "first page");
    // Control 2 is the Cancel button, where Enter and Space need the focus to be.
    SetFocus(GetDlgItem(window, 2));
    hl::PressKey(key);
    NewPage(owner_);  // the abort procedure takes the key
    // The job no longer counts as running, though its context lives on until the close below.
    EXPECT_FALSE(PrintJobRunning()) << key;
    EXPECT_FALSE(IsWindow(window)) << key;
    EXPECT_TRUE(IsWindowEnabled(owner_)) << key;
    // Printing and paging after a Cancel must do nothing and report nothing.
    PrintLine(owner_, "ignored");
    NewPage(owner_);
    ClosePrintJob(owner_);
    std::ifstream in(pdf_);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "old") << key;
    // A temporary file left behind by the dropped document would show up as a third entry.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"WIN.INI", "out.pdf"})) << key;
    EXPECT_TRUE(recording_shell::Reports().empty()) << key;
  }
}

TEST_F(PrintEngine, TheProgramsEndDropsAnOpenJob) {
  { std::ofstream(pdf_) << "old"; }
  ASSERT_EQ(OpenPrintJob("Open at the end", owner_), owner_);
  HWND window = PrintAbortWindow();
  PrintLine(owner_, "never printed");
  // A page has already gone out here, so dropping the job must also discard finished pages.
  NewPage(owner_);
  // Stands in for the close: it removes the abort window, enables the owner and deletes the
  // context.
  ReleasePrinter();
  EXPECT_FALSE(PrintJobRunning());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(owner_));
  std::ifstream in(pdf_);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"WIN.INI", "out.pdf"}));
  ASSERT_EQ(OpenPrintJob("A job after", owner_), owner_);  // the caches come back when needed
  PrintLine(owner_, "printed");
  ClosePrintJob(owner_);
  EXPECT_GT(fs::file_size(pdf_), 3u);
}

TEST_F(PrintEngine, WithoutAPrinterNothingStartsAndEveryCallDoesNothing) {
  // An empty entry, a file port without a path, and a drive path that leads nowhere; none of them
  // may start a job.
  for (const char* entry : {"", "Talvo PDF,PDF,FILE:", "Printer,DRV,FILE:Q:\\NO\\SUCH.PDF"}) {
    recording_shell::Reset();
    SetDevice(entry);
    EXPECT_EQ(OpenPrintJob("Nothing", owner_), 0) << entry;
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-12008}) << entry;
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(PrintText(owner_, "abc", 3), 3);
    PrintLine(owner_, "x");
    PrintWrapped(owner_, "y", 5, 75);
    NewPage(owner_);
    ClosePrintJob(owner_);
    // The list still holds the one code from OpenPrintJob, so the five calls after it reported
    // nothing.
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-12008}) << entry;
  }
}

TEST_F(PrintEngine, APdfWhoseFolderIsMissingSaysWhyNothingStarts) {
  SetDevice("Talvo PDF,PDF,FILE:" + (dir_ / "no-such-folder" / "out.pdf").string());
  EXPECT_EQ(OpenPrintJob("Nowhere", owner_), 0);
  // The start fails with -1, so ReportLostJob gives the reason first and FailToOpen adds its own
  // code after it.
  ASSERT_EQ(recording_shell::ReportedCodes(), (std::vector<int>{-11010, -12008}));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(recording_shell::Reports()[0].message.rfind("Not printed: ", 0), 0u);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_FALSE(PrintJobRunning());
}

TEST_F(PrintEngine, TheDeviceEntryIsReadOnceUntilForgotten) {
  OpenPrintJob("First", owner_);
  ClosePrintJob(owner_);
  ASSERT_TRUE(fs::exists(pdf_));
  fs::path other = dir_ / "other.pdf";
  // Written straight to the file without telling the engine, so the next job still uses the cached
  // entry and the old path.
  WritePrivateProfileString("windows", "device", ("P,PDF,FILE:" + other.string()).c_str(), (dir_ / "WIN.INI").c_str());
  OpenPrintJob("Kept", owner_);
  ClosePrintJob(owner_);
  EXPECT_FALSE(fs::exists(other));
  // Drops the cached entry; only now does the changed port take effect.
  ForgetPrinterDevice();
  OpenPrintJob("Read again", owner_);
  ClosePrintJob(owner_);
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(PrintEngine, ADrivePathGoesThroughTheDriveMapping) {
  fs::create_directory(dir_ / "cdrive");
  WritePrivateProfileString("drives", "C", (dir_ / "cdrive").c_str(), (dir_ / "WIN.INI").c_str());
  // The drive mapping has to be reloaded before the job for the new C entry to count.
  platform::dos::ReloadDriveSettings();
  SetDevice("Talvo PDF,PDF,FILE:C:\\REPORT.PDF");
  ASSERT_EQ(OpenPrintJob("Drive", owner_), owner_);
  PrintLine(owner_, "on drive C");
  ClosePrintJob(owner_);
  EXPECT_TRUE(fs::exists(dir_ / "cdrive" / "REPORT.PDF"));
  // A null key removes the whole section, and the reload after it keeps the mapping away from
  // later tests.
  WritePrivateProfileString("drives", nullptr, nullptr, (dir_ / "WIN.INI").c_str());
  platform::dos::ReloadDriveSettings();
}

// A queue that cannot be reached loses the job: the user is told why, and nothing hangs.
TEST_F(PrintEngine, AJobThatDoesNotReachItsQueueShowsANotice) {
  // Points the CUPS library at a socket that does not exist, so no job can reach a real print
  // queue.
  setenv("CUPS_SERVER", (dir_ / "no-such-cupsd.sock").c_str(), 1);
  for (const char* entry : {"No Such Queue,PDF,LPT1:", "Queue without commas"}) {
    recording_shell::Reset();
    SetDevice(entry);
    // Opening succeeds even though the queue cannot be reached; the loss is reported later, as a
    // notice with its reason.
    ASSERT_EQ(OpenPrintJob("Lost", owner_), owner_) << entry;
    PrintLine(owner_, "never printed");
    NewPage(owner_);
    ClosePrintJob(owner_);
    ASSERT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11010}) << entry;
    EXPECT_EQ(recording_shell::Reports()[0].message.rfind("Not printed: ", 0), 0u)
        << recording_shell::Reports()[0].message;
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

// A small tmpfs fills up while the pages go out.
TEST_F(PrintEngine, AFullDiskSaysDiskIsFull) {
  fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs root, so the test is skipped for other users and wherever the mount is refused.
  if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  SetDevice("Talvo PDF,PDF,FILE:" + (small / "full.pdf").string());
  ASSERT_EQ(OpenPrintJob("Full", owner_), owner_);
  std::string noise;
  // 37 and 90 have no common factor, so the 78 characters all differ and the text compresses
  // poorly. They lie between '!' and 'z'; the first is '!' + 11, a comma.
  for (int i = 0; i < 78; ++i) noise += static_cast<char>('!' + (i * 37 + 11) % 90);
  // Stops at the first report; the limit of 200 pages ends the loop if the disk never fills.
  for (int page = 0; page < 200 && recording_shell::Reports().empty(); ++page) {
    // The running line number makes each line different, which also keeps the pages from
    // compressing away.
    for (int line = 0; line < 66; ++line) PrintLine(owner_, (std::to_string(page * 66 + line) + noise).c_str());
  }
  ClosePrintJob(owner_);
  std::vector<int> codes = recording_shell::ReportedCodes();
  // Unmounted before the assertions below, because a failed ASSERT returns from the test and would
  // leave the file system mounted.
  umount(small.c_str());
  ASSERT_FALSE(codes.empty());
  // Exactly one report: closing the job after the failure must not add a second.
  EXPECT_EQ(codes, std::vector<int>{-1210});
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

}  // namespace

/*
 * Runs the save and load of editor text through their real dialogs on a headless screen and
 * compares the results byte by byte. SaveEditText and LoadEditText return only when their dialogs
 * have ended, so a test queues the user's keys and clicks with WhenIdle first and makes the call
 * afterwards; the actions then run inside the dialogs in the order queued. File errors are
 * gathered in file_errors_, other reports in recording_shell. A failing disk is played in a child
 * process, which tells its parent through a marker file.
 */
#include "edittext/edit_text_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/fault_child.h"
#include "files/file_services.h"
#include "files/reported_errors.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace {

namespace hl = platform::headless;

constexpr int kNoChoice = 0;  // the file is new: TRYCREATE must not show

class EditTextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    recording_shell::Reset();
    // Guards against a dialog that waits for input nobody queued; TearDown fails the test if it
    // fired.
    hl::SetWatchdog(10000);
    owner_ = CreateWindow("STATIC", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, 0, 0, instance, nullptr);
    edit_ = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 600, 300, owner_, 1005, instance,
                         nullptr);
    std::strcpy(start_dir, "C:\\");
    std::strcpy(program_dir, "C:\\");
  }
  void TearDown() override {
    EXPECT_EQ(hl::PendingIdleActions(), 0u) << "a dialog did not show";
    EXPECT_FALSE(hl::WatchdogFired());
    DestroyWindow(owner_);
    hl::SetWatchdog(0);
  }

  // Saves the edit's text as a user does: the name typed into EDITSAVE, Word wrap ticked or
  // not, Save; for a file that exists, TRYCREATE answered with Append (alt+a), Overwrite (as
  // marked) or Cancel.
  int Save(const std::string& name, bool wrap = false, int choice = kNoChoice) {
    hl::WhenIdle([=] {
      EXPECT_EQ(hl::TextOf(GetDlgItem(GetActiveWindow(), IDC_SAVE_TITLE)), "Save Editor Text");
      hl::TypeText(name);
      if (wrap) hl::PressKey('W', KEYMOD_ALT);
      hl::PressKey(VK_RETURN);
    });
    // Queued second, so it answers the second dialog. Without a choice nothing is queued, and a
    // TRYCREATE that shows by mistake gets no answer.
    if (choice != kNoChoice) {
      hl::WhenIdle([this, choice] {
        HWND dialog = GetActiveWindow();
        // Read before any key, since Alt+A moves the mark; Enter alone means Overwrite only
        // because that button is marked at start.
        overwrite_marked_ = hl::IsChecked(GetDlgItem(dialog, IDC_EXISTS_OVERWRITE));
        if (choice == IDC_EXISTS_APPEND) hl::PressKey('A', KEYMOD_ALT);
        hl::PressKey(choice == IDCANCEL ? VK_ESCAPE : VK_RETURN);
      });
    }
    return SaveEditText(owner_, edit_);
  }
  // Reads past the DOS layer, straight from the host's disk; a missing file gives an empty string,
  // the same as an empty one.
  std::string Host(const std::string& name) const {
    std::ifstream in(drives_.c() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(drives_.c() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  void SetText(const std::string& text) { SetWindowText(edit_, text.c_str()); }

  platform::dos::ScratchDrives drives_;
  ReportedErrors file_errors_;
  HWND owner_ = 0, edit_ = 0;
  bool overwrite_marked_ = false;
};

TEST_F(EditTextFiles, ANameWithoutAFullStopGetsTxtAndTheTextIsFramedByLineEnds) {
  SetText("Dear Ann,\r\nsee you.");
  struct Case {
    const char* typed;
    const char* file;
  } cases[] = {{"C:\\NOTES", "NOTES.TXT"}, {"C:\\NOTES.DOC", "NOTES.DOC"}, {"  C:\\PADDED  ", "PADDED.TXT"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Save(c.typed), 0) << c.typed;
    EXPECT_EQ(Host(c.file), "\r\nDear Ann,\r\nsee you.\r\n") << c.typed << ": no breaks added, its own kept";
  }
  EXPECT_FALSE(std::filesystem::exists(drives_.c() / "NOTES")) << "the name as typed";
}

TEST_F(EditTextFiles, TwoAppendsLeaveTwoFramedTextsAndOverwriteReplacesThem) {
  SetText("first");
  ASSERT_EQ(Save("C:\\LOG"), 0);
  SetText("second");
  ASSERT_EQ(Save("C:\\LOG", false, IDC_EXISTS_APPEND), 0);
  EXPECT_TRUE(overwrite_marked_) << "Overwrite is marked at start";
  // The second text brings its own leading CR LF after the first one's closing CR LF, which leaves
  // an empty line between them.
  EXPECT_EQ(Host("LOG.TXT"), "\r\nfirst\r\n\r\nsecond\r\n");

  SetText("third");
  ASSERT_EQ(Save("C:\\LOG", false, IDC_EXISTS_OVERWRITE), 0);
  EXPECT_EQ(Host("LOG.TXT"), "\r\nthird\r\n");
  // The replacement is first written to a file beside the old one and then renamed over it; a
  // stray one would show up in this listing.
  for (const auto& entry : std::filesystem::directory_iterator(drives_.c()))
    EXPECT_EQ(entry.path().filename(), "LOG.TXT") << "left behind";
  EXPECT_TRUE(file_errors_.reports().empty());
}

TEST_F(EditTextFiles, CancelInEitherDialogWritesNothing) {
  SetText("draft");
  hl::WhenIdle([] {
    hl::TypeText("C:\\GONE");
    hl::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(SaveEditText(owner_, edit_), 1);
  EXPECT_FALSE(std::filesystem::exists(drives_.c() / "GONE.TXT"));

  Put("KEEP.TXT", "old");
  EXPECT_EQ(Save("C:\\KEEP", false, IDCANCEL), 1);
  EXPECT_EQ(Host("KEEP.TXT"), "old");
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(EditTextFiles, WordWrapBreaksALongLineIntoLinesOf76) {
  // There is no blank to break at, so each break falls before the character that does not fit: a
  // width of 75 allows 76 characters, and 200 become 76 + 76 + 48 with none lost.
  SetText(std::string(200, 'x'));
  ASSERT_EQ(Save("C:\\WRAPPED", true), 0);
  EXPECT_EQ(Host("WRAPPED.TXT"),
            "\r\n" + std::string(76, 'x') + "\r\n" + std::string(76, 'x') + "\r\n" + std::string(48, 'x') + "\r\n");
}

TEST_F(EditTextFiles, AFileThatCannotBeWrittenIsReportedWithItsNameAndStaysAsItWas) {
  SetText("new text");
  // Held by another process, which bars everybody else: Append cannot open it.
  Put("HELD.TXT", "held");
  // The ready pipe holds the parent back until the child has tried to open the file; the done pipe
  // keeps the child, and with it the hold on the file, alive until Save has returned.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int handle = DosOpen("C:\\HELD.TXT", 0x12);
    char byte = handle >= 0 ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    // _exit skips destructors and exit handlers, so the child does not tear down its copy of the
    // fixture, scratch drive included.
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  EXPECT_LT(Save("C:\\HELD", false, IDC_EXISTS_APPEND), 0);
  (void)!write(done[1], &held, 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  ASSERT_EQ(file_errors_.reports().size(), 1u);
  EXPECT_EQ(file_errors_.reports()[0].code, FERR_SHARING_VIOLATION);
  EXPECT_EQ(file_errors_.reports()[0].name, "C:\\HELD.TXT");
  EXPECT_EQ(Host("HELD.TXT"), "held");

  // A folder that does not exist, a pattern, a name too long for a path: reported by name.
  file_errors_.reports().clear();
  EXPECT_LT(Save("C:\\NOWHERE\\NOTES"), 0);
  ASSERT_EQ(file_errors_.reports().size(), 1u);
  EXPECT_EQ(file_errors_.reports()[0].name, "C:\\NOWHERE\\NOTES.TXT");
  recording_shell::Reset();
  EXPECT_LT(Save("C:\\*"), 0);
  // 3 + 69 characters just fill the 72 the name field takes; .TXT then makes 76, and the report
  // carries that whole name.
  EXPECT_LT(Save("C:\\" + std::string(69, 'A')), 0);
  ASSERT_EQ(recording_shell::Reports().size(), 2u);
  EXPECT_EQ(recording_shell::Reports()[0].extra, "C:\\*.TXT");
  EXPECT_EQ(recording_shell::Reports()[1].extra, "C:\\" + std::string(69, 'A') + ".TXT");
}

// The child of the test below: appends to C:\APPEND.TXT on a disk that fails a write, and
// leaves a mark when the append said it failed.
TEST(EditTextUnderFault, AppendChild) {
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AFailedAppendTakesItsPartBack";
  WriteTarget target{};
  std::strcpy(target.path, "C:\\APPEND.TXT");
  target.append_handle = DosOpen(target.path, 0x12);
  ASSERT_GE(target.append_handle, 0);
  // WriteToTarget expects the append handle already at the file's end, where OpenForWriting leaves
  // it.
  ASSERT_GE(DosSeek(target.append_handle, 0, 2), 0);
  // An empty marker file carries the result to the parent, so the child can pass whether the
  // append failed or not.
  if (WriteToTarget(&target, "a text longer than what the disk takes") < 0) DosClose(DosCreate("C:\\FAILED.MRK", 0));
}

TEST(EditTextUnderFault, AFailedAppendTakesItsPartBack) {
  platform::dos::ScratchDrives scratch;
  int failures = 0;
  // The DOS layer writes with write or pwrite: whichever it uses, its first call (the leading
  // CR LF) or its second (the text, after the CR LF went out) finds the disk full.
  for (const char* fault : {"write:1", "pwrite:1", "write:2", "pwrite:2"}) {
    std::ofstream(scratch.c() / "APPEND.TXT", std::ios::binary | std::ios::trunc) << "old";
    std::filesystem::remove(scratch.c() / "FAILED.MRK");
    EXPECT_EQ(fault_child::Run("EditTextUnderFault.AppendChild", fault, (scratch.c() / "APPEND.TXT").string()), 0)
        << fault;
    std::ifstream in(scratch.c() / "APPEND.TXT", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (std::filesystem::exists(scratch.c() / "FAILED.MRK")) {
      ++failures;
      // Back to three bytes, also when the leading CR LF had already gone out before the text
      // failed.
      EXPECT_EQ(bytes, "old") << fault;
    } else {
      EXPECT_EQ(bytes, "old\r\na text longer than what the disk takes\r\n") << fault;
    }
  }
  // The DOS layer uses one of the two calls, so the two faults on that call strike and the other
  // two miss. A lower count would mean that a fault did not reach the append.
  EXPECT_EQ(failures, 2);
}

// Loads through OPENMACRO: `steps` run in the dialog, each when it is idle.
int Load(HWND owner, HWND edit, std::initializer_list<std::function<void()>> steps) {
  // All steps are queued before the dialog opens; each waits for the dialog to be idle again, so
  // it sees what the step before brought about.
  for (const auto& step : steps) hl::WhenIdle(step);
  return LoadEditText(owner, edit);
}

TEST_F(EditTextFiles, LoadingReplacesEverythingTypedBeforeWithTheFilesLines) {
  // Bare LF and CR LF are mixed: the load must add a CR to the first and third line ends and leave
  // the second alone.
  Put("NOTES.TXT", "line one\nline two\r\nline three\n");
  Put("OTHER.DOC", "not offered");
  std::filesystem::create_directories(drives_.c() / "SUB");
  Put("SUB/INNER.TXT", "inner");
  SetText("typed before");
  std::vector<std::string> lines;
  std::string shown_pattern, directory;
  EXPECT_EQ(Load(owner_, edit_,
                 {[&] {
                    HWND dialog = GetActiveWindow();
                    lines = hl::ListLines(GetDlgItem(dialog, IDC_LOAD_LIST));
                    shown_pattern = hl::TextOf(GetDlgItem(dialog, IDC_LOAD_NAME));
                    directory = hl::TextOf(GetDlgItem(dialog, IDC_LOAD_DIRECTORY));
                    const auto notes = std::find(lines.begin(), lines.end(), "NOTES.TXT");
                    // A failed ASSERT leaves just this lambda, not the test.
                    ASSERT_NE(notes, lines.end());
                    hl::ClickListLine(GetDlgItem(dialog, IDC_LOAD_LIST), static_cast<int>(notes - lines.begin()), true);
                  }}),
            0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[SUB]"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[-C-]"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "OTHER.DOC"), lines.end());
  EXPECT_EQ(shown_pattern, "*.TXT");
  EXPECT_EQ(directory, "C:\\*.TXT");
  EXPECT_EQ(hl::TextOf(edit_), "line one\r\nline two\r\nline three\r\n");

  // A directory typed and opened moves the browser; a file there is then loaded.
  EXPECT_EQ(Load(owner_, edit_,
                 {[] {
                    // A directory name keeps the dialog open, so the next step works in the same
                    // one.
                    SetDlgItemText(GetActiveWindow(), IDC_LOAD_NAME, "SUB");
                    hl::PressKey(VK_RETURN);
                  },
                  [&] {
                    HWND dialog = GetActiveWindow();
                    directory = hl::TextOf(GetDlgItem(dialog, IDC_LOAD_DIRECTORY));
                    lines = hl::ListLines(GetDlgItem(dialog, IDC_LOAD_LIST));
                    SetDlgItemText(dialog, IDC_LOAD_NAME, "INNER.TXT");
                    hl::PressKey(VK_RETURN);
                  }}),
            0);
  EXPECT_EQ(directory, "C:\\SUB\\*.TXT");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INNER.TXT"), lines.end());
  EXPECT_EQ(hl::TextOf(edit_), "inner");
}

TEST_F(EditTextFiles, ATooLongOrMissingFileOrCancelLeavesTheTextAsItWas) {
  SetText("kept");
  // 25000 bytes, one more than the limit, so the size alone turns it away before anything is read.
  Put("BIG.TXT", std::string(kLongestEditText + 1, 'b'));
  Put("LF.TXT", std::string(kLongestEditText - 10, 'b') + std::string(11, '\n'));  // too long once made CR LF
  for (const char* name : {"BIG.TXT", "LF.TXT"}) {
    recording_shell::Reset();
    EXPECT_LT(Load(owner_, edit_,
                   {[name] {
                     SetDlgItemText(GetActiveWindow(), IDC_LOAD_NAME, name);
                     hl::PressKey(VK_RETURN);
                   }}),
              0);
    ASSERT_EQ(recording_shell::Reports().size(), 1u) << name;
    EXPECT_EQ(recording_shell::Reports()[0].code, ETF_FILE_TOO_LONG);
    EXPECT_EQ(recording_shell::Reports()[0].extra, std::string("C:\\") + name);
  }
  // The dialog accepts the name once it is made a full path; the open that follows fails and
  // reports it.
  EXPECT_LT(Load(owner_, edit_,
                 {[] {
                   SetDlgItemText(GetActiveWindow(), IDC_LOAD_NAME, "MISSING.TXT");
                   hl::PressKey(VK_RETURN);
                 }}),
            0);
  EXPECT_NE(std::find(file_errors_.reports().begin(), file_errors_.reports().end(),
                      FileErrorReport{FERR_NOT_FOUND, "C:\\MISSING.TXT"}),
            file_errors_.reports().end());
  EXPECT_EQ(Load(owner_, edit_, {[] { hl::PressKey(VK_ESCAPE); }}), 1);
  // Checked once for all four attempts, since nothing sets the text in between.
  EXPECT_EQ(hl::TextOf(edit_), "kept");
}

}  // namespace

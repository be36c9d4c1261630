/*
 * Drives the name-file commands from the outside: it clicks, types and presses keys in a headless
 * window system, then checks message boxes, files on scratch DOS drives and the global name
 * tables. Modal dialogs block their caller, so a test first queues one WhenIdle step for each stop
 * of the dialog and then makes the call that opens it; modeless dialogs are opened through the
 * dialog table and clicked directly. The fixture sets up the global state before each of its tests
 * and clears it afterwards. Disk faults are injected into a child process, whose tests skip
 * themselves in an ordinary run and work on the parent's scratch folder.
 */
#include "namesui/name_file_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "files/fault_child.h"
#include "files/file_browser.h"
#include "files/file_services.h"
#include "names/name_files.h"
#include "names/password_protection.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;
using platform::dos::ScratchDrives;
using Lines = std::vector<std::string>;

// These repeat constants that name_file_dialogs.cpp keeps in its unnamed namespace. They must stay
// equal to those, or a test would open another entry of modeless_dialogs.
constexpr int kNewIndex = 4;
constexpr int kSaveIndex = 5;
constexpr int kSaveAsIndex = 6;

// Everything the dialogs work on is global: the tables, their file paths, settings_path and the
// main window. Whatever SetUp or a test changes there has to be undone in TearDown, or it leaks
// into the next test of the process.
class NameFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the per-user data directory into the scratch folder, so that a run leaves the real
    // one of the account alone.
    setenv("XDG_DATA_HOME", (scratch_.base() / "data").c_str(), 1);
    ForgetPasswordKey();
    hl::Install();
    hl::SetWatchdog(10000);
    InstallShellDialogs();
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(FileErrorHandler);
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    InitMessageFilter(filter_registry, kFilterSlots);
    // Fills in the procedures of entries 4 to 7, which has to happen before OpenTableDialog opens
    // one of them.
    InstallNameFileDialogs();
    main_window = CreateWindow("STATIC", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, 0, 0, 0, nullptr);
    // The one line gives the Save test something to find again after a YOURS line has been added.
    Write("USER/MAIL.INI", "MAILBOXPATH=C:\\MAIL\r\n");
    // The three directories are told apart by the tests. The default files go beside MAIL.INI in
    // C:\USER\, the Open dialog starts in C:\NAMES\, and C:\USER is the current directory again
    // once that dialog has closed.
    std::strcpy(settings_path, "C:\\USER\\MAIL.INI");
    std::strcpy(start_dir, "C:\\NAMES\\");
    std::strcpy(program_dir, "C:\\USER\\");
    // The first line of a file decides which table it loads into: [YOUR] the logins, [THEIR] the
    // address book, [MAILLIST] the lists. OTHER.TXT has no such line and so serves as the file
    // that Open must refuse.
    Write("NAMES/A.NMY", "[YOUR]\r\nSMITH\r\n");
    Write("NAMES/B.NMT", "[THEIR]\r\nJONES;HUB:JONES\r\n");
    Write("NAMES/LIST.NMG", "[MAILLIST]\r\n>*TEAM\r\nJONES\r\n");
    Write("NAMES/OTHER.TXT", "text\r\n");
    Write("NAMES/SUB/C.NMT", "[THEIR]\r\nBROWN\r\n");
  }
  // Empties the tables and removes their file paths as well, because a path left behind would keep
  // a later Save from choosing the default file.
  void TearDown() override {
    for (int kind = 0; kind < kNameKindCount; ++kind) {
      FreeNameTable(static_cast<NameKind>(kind));
      name_tables[kind].modified = 0;
      SetNameFilePath(static_cast<NameKind>(kind), nullptr);
    }
    DestroyWindow(main_window);
    main_window = 0;
    settings_path[0] = '\0';
    RemoveFileErrorHandler();
    PrepareFileErrorHandlers(0);
    hl::SetWatchdog(0);
    ForgetPasswordKey();
    unsetenv("XDG_DATA_HOME");
  }

  void Write(const std::string& relative, const std::string& text) { scratch_.MakeFile(relative, text); }
  // Reads in binary so that the \r\n line ends can be compared. A file that cannot be opened gives
  // an empty string, not a failure.
  std::string Read(const std::string& relative) const {
    std::ifstream in(scratch_.c() / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // AddName marks the table as modified, so a test that wants an unchanged table sets the flag
  // back to 0 afterwards. A failed ASSERT here leaves only this helper; the calling test goes on.
  static void AddEntry(NameKind kind, const char* name) {
    NameRecord record = FreshNameRecord(kind);
    std::strcpy(record.name, name);
    ASSERT_EQ(AddName(&record, kind), 0);
  }
  // The callback returns true to go on to the next name.
  static Lines Names(NameKind kind) {
    Lines names;
    ForEachName(kind, [&names](const char* name) {
      names.push_back(name);
      return true;
    });
    return names;
  }
  // An empty string means that the table has no file.
  static std::string PathOf(NameKind kind) {
    char path[kPathBufferSize];
    return NameFilePath(kind, path, sizeof path);
  }
  // Joins the two halves of the current place: "C:" and "\USER" give "C:\USER".
  static std::string Place() {
    char drive[3], directory[72];
    DosGetDrive(drive);
    DosGetDirectory(directory);
    return std::string(drive) + directory;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const hl::ShownBox& box : hl::ShownBoxes()) texts.push_back(box.text);
    return texts;
  }
  // Opens table dialog `index` and returns its window.
  static HWND OpenTableDialog(int index) {
    // ASSERT cannot be used in a function that returns a value, so a failed open is only recorded
    // here. The returned handle lets a test stop with its own ASSERT_NE.
    EXPECT_EQ(OpenModelessDialog(index), 1);
    hl::RunUntilIdle();
    return modeless_dialogs[index].window;
  }
  // Runs the message loop until the click has been handled, which suits modeless dialogs. Steps
  // inside a modal dialog call hl::Click alone, since DialogBox is already running a loop.
  static void ClickItem(HWND dialog, int id) {
    hl::Click(GetDlgItem(dialog, id));
    hl::RunUntilIdle();
  }
  static std::string Shown(HWND dialog, int id) { return hl::TextOf(GetDlgItem(dialog, id)); }
  // Clicks (or double-clicks) the line of the active dialog's file list.
  static void ClickFileLine(const std::string& line, bool twice) {
    // Looks up the active window, so it is meant for a WhenIdle step while the Open dialog is up.
    // The line is found by its text, and a missing one fails with the whole list printed.
    HWND list = GetDlgItem(GetActiveWindow(), IDC_OPEN_LIST);
    const Lines lines = hl::ListLines(list);
    const auto at = std::find(lines.begin(), lines.end(), line);
    ASSERT_NE(at, lines.end()) << line << " in " << testing::PrintToString(lines);
    hl::ClickListLine(list, static_cast<int>(at - lines.begin()), twice);
  }

  // The test framework builds a new fixture object for each test, so each starts on fresh drives
  // and no file written by one test is seen by another.
  ScratchDrives scratch_;
};

// Walks through the dialog in six steps: the first list, a text pattern, a subdirectory, back up,
// a single click on a file, and Enter. The steps store what they see in locals that outlive the
// DialogBox call, and the checks follow once it has returned.
TEST_F(NameFileDialogs, OpenBrowsesTheStartDirectoryAndLoadsTheChosenFile) {
  Lines first, texts, sub, back;
  std::string label, text_label, field_limit;
  hl::WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    HWND list = GetDlgItem(dialog, IDC_OPEN_LIST);
    first = hl::ListLines(list);
    label = Shown(dialog, IDC_OPEN_DIRECTORY);
    // Types 80 characters against a limit of 71. The field is read in the next step, after the
    // keys have been handled, and must then hold 71.
    hl::TypeInto(GetDlgItem(dialog, IDC_OPEN_NAME), std::string(80, 'X'));
  });
  hl::WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    field_limit = Shown(dialog, IDC_OPEN_NAME);
    SetDlgItemText(dialog, IDC_OPEN_NAME, "*.TXT");
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    texts = hl::ListLines(GetDlgItem(dialog, IDC_OPEN_LIST));
    text_label = Shown(dialog, IDC_OPEN_DIRECTORY);
    // A typed text may carry a directory and a pattern together; this one moves into SUB and
    // brings back the *.NM? pattern in place of *.TXT.
    SetDlgItemText(dialog, IDC_OPEN_NAME, "SUB\\*.NM?");
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([&] {
    sub = hl::ListLines(GetDlgItem(GetActiveWindow(), IDC_OPEN_LIST));
    ClickFileLine("[..]", true);
  });
  hl::WhenIdle([&] {
    back = hl::ListLines(GetDlgItem(GetActiveWindow(), IDC_OPEN_LIST));
    // The single click only picks the file; the Enter of the next step opens it.
    ClickFileLine("B.NMT", false);
  });
  hl::WhenIdle([] { hl::PressKey(VK_RETURN); });
  EXPECT_EQ(DialogBox(instance, "OPENNAME", main_window, DLGOPENNAMES), IDOK);

  auto has = [](const Lines& lines, const char* line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(first, "[..]") && has(first, "[-C-]") && has(first, "[SUB]")) << testing::PrintToString(first);
  EXPECT_TRUE(has(first, "A.NMY") && has(first, "B.NMT") && has(first, "LIST.NMG"));
  EXPECT_FALSE(has(first, "OTHER.TXT"));
  EXPECT_EQ(label, "C:\\NAMES\\*.NM?");
  EXPECT_EQ(field_limit, std::string(71, 'X'));
  EXPECT_TRUE(has(texts, "OTHER.TXT") && has(texts, "[SUB]") && !has(texts, "A.NMY")) << testing::PrintToString(texts);
  EXPECT_EQ(text_label, "C:\\NAMES\\*.TXT");
  EXPECT_TRUE(has(sub, "C.NMT") && has(sub, "[..]") && !has(sub, "A.NMY")) << testing::PrintToString(sub);
  EXPECT_TRUE(has(back, "B.NMT")) << testing::PrintToString(back);

  // B.NMT holds JONES;HUB:JONES, and only the part before the semicolon is the name.
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"JONES"});
  EXPECT_EQ(PathOf(PersonalAddressBook), "C:\\NAMES\\B.NMT");
  EXPECT_EQ(Place(), "C:\\USER");  // the program's directory again
  EXPECT_TRUE(hl::ShownBoxes().empty()) << testing::PrintToString(BoxTexts());
}

TEST_F(NameFileDialogs, OpenRefusesWhatIsNoNameFileAndKeepsTheTableAndItsFile) {
  Write("NAMES/LOWER.NMY", "[your]\r\nSMITH\r\n");
  Write("NAMES/BAD.NMT", "[THEIR]\r\nBROWN\r\n   \r\nGREEN\r\n");
  Write("NAMES/ROUTE.NMT", "[THEIR]\r\nBROWN;HUB:(\r\n");
  Write("NAMES/EMPTY.NMT", "");
  struct Case {
    const char* path;
    int result;
    const char* box;  // the first box shown
  };
  const Case cases[] = {
      {"C:\\NAMES\\NONE.NMT", -11009, "Could not find file C:\\NAMES\\NONE.NMT"},
      {"C:\\NAMES\\LOWER.NMY", -10105, "Not a valid name file."},
      {"C:\\NAMES\\OTHER.TXT", -10105, "Not a valid name file."},
      {"C:\\NAMES\\EMPTY.NMT", -10105, "Not a valid name file."},
      {"C:\\NAMES\\BAD.NMT", -11005, "Error in file on line 3 C:\\NAMES\\BAD.NMT"},
      {"C:\\NAMES\\ROUTE.NMT", -11005, nullptr},  // the route's own message, then the line's
  };
  for (const Case& c : cases) {
    FreeNameTable(PersonalAddressBook);
    AddEntry(PersonalAddressBook, "OLDNAME");
    // Clears the flag that AddName set. With it on, OpenNameFile would ask its not-saved question
    // first, and that would be the first box instead of the expected one.
    name_tables[PersonalAddressBook].modified = 0;
    SetNameFilePath(PersonalAddressBook, "C:\\NAMES\\B.NMT");
    hl::ClearShownBoxes();
    EXPECT_EQ(OpenNameFile(main_window, c.path), c.result) << c.path;
    ASSERT_FALSE(hl::ShownBoxes().empty()) << c.path;
    if (c.box != nullptr) {
      EXPECT_EQ(hl::ShownBoxes().front().text, c.box) << c.path;
    }
    EXPECT_EQ(Names(PersonalAddressBook), Lines{"OLDNAME"}) << c.path;
    EXPECT_EQ(PathOf(PersonalAddressBook), "C:\\NAMES\\B.NMT") << c.path;
  }
  // The lower-case header that Open refuses loads when the settings name the file.
  ApplySetting(SETTING_YOURS, "C:\\NAMES\\LOWER.NMY");
  EXPECT_EQ(PathOf(Logins), "C:\\NAMES\\LOWER.NMY");
  // Takes no path: it loads the file that ApplySetting has just recorded for the logins.
  EXPECT_EQ(LoadNameFile(Logins), 0);
  EXPECT_EQ(Names(Logins), Lines{"SMITH"});
}

TEST_F(NameFileDialogs, OpeningALoginsFileLogsItsUsersIn) {
  // The runner is a plain function pointer, so its lambda cannot capture and the counter has to be
  // static. It is set to 0 separately because a static keeps its value when the test is repeated
  // in one process.
  static int runs = 0;
  runs = 0;
  const LoginsRunner previous = InstallLoginsRunner([] { return ++runs; });
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\B.NMT"), 0);
  // B.NMT goes into the address book, and only a logins file starts the runner.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\A.NMY"), 0);
  EXPECT_EQ(runs, 1);
  // Puts the earlier runner back so that later tests do not call this one.
  InstallLoginsRunner(previous);
}

TEST_F(NameFileDialogs, OpenOverAChangedTableAsksFirst) {
  AddEntry(PersonalAddressBook, "OLDNAME");
  name_tables[PersonalAddressBook].modified = 1;
  // The answer is queued before the call, as the box comes up and is answered inside it. After No,
  // OpenNameFile returns the code of the question itself, -12006, and touches neither the table
  // nor its flag.
  hl::AnswerNextBox(IDNO);
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\B.NMT"), -12006);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Names not saved, free anyway?"}));
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"OLDNAME"});
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 1);

  hl::AnswerNextBox(IDYES);
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\B.NMT"), 0);
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"JONES"});
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 0);
}

TEST_F(NameFileDialogs, OpenOfListsWithACycleEmptiesThem) {
  // List *A contains *B and *B contains *A. A line starting with > opens a list and the lines
  // after it are its members, which is why LIST.NMG gives only the name *TEAM.
  Write("NAMES/CYCLE.NMG", "[MAILLIST]\r\n>*A\r\n*B\r\n>*B\r\n*A\r\n");
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\LIST.NMG"), 0);
  EXPECT_EQ(Names(PersonalLists), Lines{"*TEAM"});
  // The result is 0 even though the table ends up empty, because the cycle is looked for after the
  // file has loaded. The *TEAM list from the earlier file is gone by then too.
  EXPECT_EQ(OpenNameFile(main_window, "C:\\NAMES\\CYCLE.NMG"), 0);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Mailing lists contain cycle."}));
  EXPECT_TRUE(Names(PersonalLists).empty());
}

TEST_F(NameFileDialogs, OpenKeepsTheDialogForWhatItCannotUse) {
  std::vector<std::string> boxes;
  Lines listed;
  std::string label;
  hl::WhenIdle([] {
    SetDlgItemText(GetActiveWindow(), IDC_OPEN_NAME, "MISSING.NMY");
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([] {
    SetDlgItemText(GetActiveWindow(), IDC_OPEN_NAME, "Q:\\NAMES\\");  // no such drive
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([] {
    // The pattern has 9 + 1 + 3 = 13 characters, one more than the 12 of a DOS name.
    SetDlgItemText(GetActiveWindow(), IDC_OPEN_NAME, "ABCDEFGHI.NM?");
    hl::PressKey(VK_RETURN);
  });
  hl::WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    listed = hl::ListLines(GetDlgItem(dialog, IDC_OPEN_LIST));
    label = Shown(dialog, IDC_OPEN_DIRECTORY);
    boxes = BoxTexts();
    hl::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(DialogBox(instance, "OPENNAME", main_window, DLGOPENNAMES), IDCANCEL);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Could not find file C:\\NAMES\\MISSING.NMY",
                                             "Could not find file Q:\\NAMES\\",
                                             "A file pattern has at most 12 characters."}));
  // The refused inputs have changed neither the directory nor the pattern.
  EXPECT_EQ(label, "C:\\NAMES\\*.NM?");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "A.NMY"), listed.end());
  EXPECT_EQ(Place(), "C:\\USER");
  EXPECT_TRUE(Names(Logins).empty());
}

// Covers both ways through SaveNameTable: the logins have no file and get the default one, then
// the address book is given a file and is saved to that.
TEST_F(NameFileDialogs, SaveGivesATableWithoutAFileTheDefaultBesideMailIni) {
  AddEntry(Logins, "SMITH");
  AddEntry(PersonalAddressBook, "JONES");
  HWND dialog = OpenTableDialog(kSaveIndex);
  ASSERT_NE(dialog, 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 2000)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 2010)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 2020)));  // no lists
  ClickItem(dialog, 2000);
  ClickItem(dialog, IDOK);
  EXPECT_EQ(modeless_dialogs[kSaveIndex].window, 0);  // closed

  // Built from settings_path cut after its last backslash, C:\USER\, plus default.nmy. The path
  // keeps the lower case it was made with.
  EXPECT_EQ(PathOf(Logins), "C:\\USER\\default.nmy");
  EXPECT_EQ(name_tables[Logins].modified, 0);
  char found[kPathBufferSize];
  ASSERT_EQ(FileExists("C:\\USER\\DEFAULT.NMY"), 1);
  const int file = DosOpen("C:\\USER\\DEFAULT.NMY", 0);
  ASSERT_GE(file, 0);
  const int length = DosRead(file, found, sizeof found - 1);
  DosClose(file);
  // A negative length from a failed read becomes an empty string here, so the comparison fails
  // instead of building a string of a bad size.
  EXPECT_EQ(std::string(found, length > 0 ? length : 0), "[YOUR]\r\nSMITH\r\n");
  EXPECT_NE(Read("USER/MAIL.INI").find("YOURS=C:\\USER\\default.nmy\r\n"), std::string::npos)
      << Read("USER/MAIL.INI");
  EXPECT_NE(Read("USER/MAIL.INI").find("MAILBOXPATH=C:\\MAIL\r\n"), std::string::npos);
  EXPECT_EQ(PathOf(PersonalAddressBook), "");  // not checked, not saved

  // A table with a file is written back to it, and MAIL.INI is left alone.
  SetNameFilePath(PersonalAddressBook, "C:\\NAMES\\B.NMT");
  const std::string settings = Read("USER/MAIL.INI");
  dialog = OpenTableDialog(kSaveIndex);
  ClickItem(dialog, 2010);
  ClickItem(dialog, IDOK);
  // The file had JONES;HUB:JONES, but the entry added by hand has no route, so the shorter line
  // proves that the table was written over it.
  EXPECT_EQ(Read("NAMES/B.NMT"), "[THEIR]\r\nJONES\r\n");
  EXPECT_EQ(Read("USER/MAIL.INI"), settings);
}

TEST_F(NameFileDialogs, SaveAsWritesTheChosenTableElsewhereAndKeepsItsFile) {
  ASSERT_EQ(OpenNameFile(main_window, "C:\\NAMES\\B.NMT"), 0);
  AddEntry(PersonalAddressBook, "ADAMS");
  name_tables[PersonalAddressBook].modified = 1;
  HWND dialog = OpenTableDialog(kSaveAsIndex);
  ASSERT_NE(dialog, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 2200)));  // no logins
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 2210)));
  // No radio button is chosen yet, so SaveChosenTableAs stops at its first check, before it looks
  // at the empty name field.
  ClickItem(dialog, IDOK);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"No names selected"}));
  ASSERT_EQ(modeless_dialogs[kSaveAsIndex].window, dialog);  // stays

  ClickItem(dialog, 2210);
  ClickItem(dialog, IDOK);
  EXPECT_EQ(BoxTexts().back(), "No file name was specified.");
  ASSERT_EQ(ChangeToDirectory("C:\\NAMES\\"), 0);  // a bare name is in the current directory
  hl::TypeInto(GetDlgItem(dialog, IDC_SAVE_AS_NAME), "copy.nmt");
  hl::RunUntilIdle();
  ClickItem(dialog, IDOK);
  EXPECT_EQ(modeless_dialogs[kSaveAsIndex].window, 0);
  // The name typed as copy.nmt is found on the host in upper case. ADAMS, though added last, is
  // written before JONES.
  EXPECT_EQ(Read("NAMES/COPY.NMT"), "[THEIR]\r\nADAMS\r\nJONES;HUB:JONES\r\n");
  EXPECT_EQ(Read("NAMES/B.NMT"), "[THEIR]\r\nJONES;HUB:JONES\r\n");
  EXPECT_EQ(PathOf(PersonalAddressBook), "C:\\NAMES\\B.NMT");
  EXPECT_EQ(name_tables[PersonalAddressBook].modified, 0);
}

TEST_F(NameFileDialogs, NewFreesCheckedTablesAndAsksForChangedOnes) {
  AddEntry(Logins, "SMITH");
  AddEntry(PersonalAddressBook, "JONES");
  // One table is unchanged and one is changed, so exactly one question is expected.
  name_tables[Logins].modified = 0;
  name_tables[PersonalAddressBook].modified = 1;
  HWND dialog = OpenTableDialog(kNewIndex);
  ASSERT_NE(dialog, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 2020)));
  ClickItem(dialog, 2000);
  ClickItem(dialog, 2010);
  // The tables are freed in kind order, so the logins are already gone when No stops the loop at
  // the address book; nothing brings them back.
  hl::AnswerNextBox(IDNO);
  ClickItem(dialog, IDOK);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Names not saved, free anyway?"}));
  EXPECT_TRUE(Names(Logins).empty());  // unchanged, freed before the question
  EXPECT_EQ(Names(PersonalAddressBook), Lines{"JONES"});
  ASSERT_EQ(modeless_dialogs[kNewIndex].window, dialog);  // No keeps the dialog

  // The logins box is still checked, so its empty table is freed once more before the address book
  // question returns. Yes then lets the loop finish and the dialog close.
  hl::AnswerNextBox(IDYES);
  ClickItem(dialog, IDOK);
  EXPECT_TRUE(Names(PersonalAddressBook).empty());
  EXPECT_EQ(modeless_dialogs[kNewIndex].window, 0);
}

// Runs the prompt once for each button, with the logins box checked each time, so that only Save
// may write the file.
TEST_F(NameFileDialogs, TheSavePromptSavesQuitsOrCancels) {
  struct Case {
    int button;
    int result;
    bool saved;
  };
  const Case cases[] = {{IDOK, 1, true}, {IDC_QUIT_QUIT, 1, false}, {IDCANCEL, 0, false}};
  for (const Case& c : cases) {
    // Loading again drops the ADAMS entry of the round before. The Quit round leaves the table
    // modified, so this call asks the not-saved question at the start of the Cancel round.
    ASSERT_EQ(OpenNameFile(main_window, "C:\\NAMES\\A.NMY"), 0);
    AddEntry(Logins, "ADAMS");
    name_tables[Logins].modified = 1;
    // Starts as true so that the check below fails if the step never runs.
    bool others_enabled = true;
    hl::WhenIdle([&others_enabled, c] {
      HWND dialog = GetActiveWindow();
      others_enabled = IsWindowEnabled(GetDlgItem(dialog, 3310)) || IsWindowEnabled(GetDlgItem(dialog, 3320));
      hl::Click(GetDlgItem(dialog, IDC_QUIT_LOGINS));
    });
    hl::WhenIdle([c] { hl::Click(GetDlgItem(GetActiveWindow(), c.button)); });
    EXPECT_EQ(AskToSaveNames(main_window), c.result) << c.button;
    EXPECT_FALSE(others_enabled) << "only changed tables can be saved";
    EXPECT_EQ(Read("NAMES/A.NMY"), c.saved ? "[YOUR]\r\nADAMS\r\nSMITH\r\n" : "[YOUR]\r\nSMITH\r\n") << c.button;
    EXPECT_EQ(name_tables[Logins].modified, c.saved ? 0 : 1) << c.button;
    // Undoes what the Save round wrote, so that the next round loads SMITH alone again.
    Write("NAMES/A.NMY", "[YOUR]\r\nSMITH\r\n");
  }
  name_tables[Logins].modified = 0;
  // No step is queued for a dialog here, because AskToSaveNames must return before it opens one.
  EXPECT_EQ(AskToSaveNames(main_window), 1);  // nothing changed: no question
}

TEST_F(NameFileDialogs, TheSavePromptStaysWhenASaveFails) {
  AddEntry(Logins, "ADAMS");
  // The folder C:\GONE does not exist. Since the table has a path, SaveNameTable does not fall
  // back to the default file, and the write fails.
  SetNameFilePath(Logins, "C:\\GONE\\A.NMY");
  std::vector<std::string> boxes;
  hl::WhenIdle([] { hl::Click(GetDlgItem(GetActiveWindow(), IDC_QUIT_LOGINS)); });
  hl::WhenIdle([] { hl::Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  // This step finds the prompt still open because SaveCheckedTables returned false; Escape then
  // cancels it, which gives 0.
  hl::WhenIdle([&boxes] {
    boxes = BoxTexts();
    hl::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(AskToSaveNames(main_window), 0);
  // Exactly one box: the failure is shown once and not again by the prompt.
  EXPECT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
  EXPECT_EQ(name_tables[Logins].modified, 1);
  EXPECT_EQ(Names(Logins), Lines{"ADAMS"});
}

// The child of the test below: with the disk full at the first write under the scratch
// folder, Save in the save prompt shows the failure and keeps the prompt and the change.
TEST(NameFileDialogsUnderFault, SavePromptChild) {
  // A plain TEST is used since the fixture would make new drives and write A.NMY again. The child
  // must work on the folder that the parent hands to fault_child::Run, so the setup it needs is
  // repeated here.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AFullDiskLeavesTheOldFileWhole";
  hl::Install();
  hl::SetWatchdog(10000);
  InstallShellDialogs();
  PrepareFileErrorHandlers(2);
  InstallFileErrorHandler(FileErrorHandler);
  instance = 1;
  platform::RegisterResources(instance, TalvoResources());
  main_window = CreateWindow("STATIC", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, 0, 0, 0, nullptr);
  ASSERT_EQ(LoadNameFileFrom(Logins, "C:\\NAMES\\A.NMY"), 0);
  // Loading does not go with recording a path; OpenNameFile sets it in a separate step too.
  // Without it, Save would look for a default file instead of writing over A.NMY.
  ASSERT_EQ(SetNameFilePath(Logins, "C:\\NAMES\\A.NMY"), 0);
  NameRecord record = FreshNameRecord(Logins);
  std::strcpy(record.name, "ADAMS");
  ASSERT_EQ(AddName(&record, Logins), 0);
  name_tables[Logins].modified = 1;
  size_t boxes = 0;
  hl::WhenIdle([] { hl::Click(GetDlgItem(GetActiveWindow(), IDC_QUIT_LOGINS)); });
  hl::WhenIdle([] { hl::Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  hl::WhenIdle([&boxes] {
    boxes = hl::ShownBoxes().size();
    hl::PressKey(VK_ESCAPE);
  });
  ASSERT_EQ(AskToSaveNames(main_window), 0);
  ASSERT_EQ(boxes, 1u);
  ASSERT_EQ(name_tables[Logins].modified, 1);
}

// The child of the test below: the file cannot be opened for loading after its first line
// was read; the names in memory and their file stay.
TEST(NameFileDialogsUnderFault, OpenChild) {
  // Runs only when started by the parent test, as the expected failure comes from the injected
  // fault.
  if (!fault_child::InChild()) GTEST_SKIP() << "the child of AnUnreadableFileKeepsTheTable";
  InstallShellDialogs();
  hl::Install();
  PrepareFileErrorHandlers(2);
  InstallFileErrorHandler(FileErrorHandler);
  NameRecord record = FreshNameRecord(PersonalAddressBook);
  std::strcpy(record.name, "OLDNAME");
  ASSERT_EQ(AddName(&record, PersonalAddressBook), 0);
  ASSERT_EQ(SetNameFilePath(PersonalAddressBook, "C:\\NAMES\\OLD.NMT"), 0);
  // With the flag left on by AddName, the question would add a second box and break the count
  // below.
  name_tables[PersonalAddressBook].modified = 0;
  ASSERT_LT(OpenNameFile(0, "C:\\NAMES\\B.NMT"), 0);
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);
  ASSERT_NE(hl::ShownBoxes()[0].text.find("C:\\NAMES\\B.NMT"), std::string::npos) << hl::ShownBoxes()[0].text;
  // Shows that the old table was put back after the failed load, with its one entry.
  ASSERT_EQ(name_tables[PersonalAddressBook].count, 1);
  char path[kPathBufferSize];
  ASSERT_STREQ(NameFilePath(PersonalAddressBook, path, sizeof path), "C:\\NAMES\\OLD.NMT");
}

TEST_F(NameFileDialogs, AnUnreadableFileKeepsTheTable) {
  // The first open reads the header line to find the kind and the second one is the load, so it is
  // the second that has to fail. A failed assertion in the child shows up here as a status other
  // than 0.
  EXPECT_EQ(fault_child::Run("NameFileDialogsUnderFault.OpenChild", "open:2:eio", scratch_.base().string()), 0);
}

TEST_F(NameFileDialogs, AFullDiskLeavesTheOldFileWhole) {
  // Each round makes a different step of the save fail: the write, in two ways, the fsync and the
  // rename. The old A.NMY must survive a failure at each of them.
  for (const char* fault : {"write:1", "write:1:eio", "fsync:1:eio", "rename:1"}) {
    Write("NAMES/A.NMY", "[YOUR]\r\nSMITH\r\n");
    const int status = fault_child::Run("NameFileDialogsUnderFault.SavePromptChild", fault, scratch_.base().string());
    EXPECT_EQ(status, 0) << fault;
    // Checked by the parent after the child has ended, so it sees what is really left on the disk.
    EXPECT_EQ(Read("NAMES/A.NMY"), "[YOUR]\r\nSMITH\r\n") << fault;
  }
}

}  // namespace

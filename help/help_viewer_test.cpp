/*
 * Drives the help viewer without a screen: a help file is written to a scratch drive, the modal
 * dialog is opened on it, and what its controls show is compared with what the file should give.
 * Since OpenHelp blocks until the dialog closes, Run queues its steps and snapshots first and lets
 * them run whenever the dialog falls idle. Well-formed files come from the help compiler, while
 * corrupt ones are put together byte by byte, so that offsets, counts and lengths can be wrong.
 * The viewer's state is global, so Run also checks that help_open is back at 0.
 */
#include "help/help_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"
#include "tools/helpc/help_compiler.h"

namespace {

namespace hl = platform::headless;
using Lines = std::vector<std::string>;

// What the dialog shows: the list, the text and the three trail texts.
struct Shown {
  Lines list;
  std::string text;
  Lines trail;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the same namespace as Shown; without it a failure would print raw bytes.
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "list " << testing::PrintToString(shown.list) << " text \"" << shown.text << "\" trail "
       << testing::PrintToString(shown.trail);
}

// The number of > signs is the level. Names and Lists have topics below them instead of text, so
// they become menus; the deepest text sits under three titles, which fills the whole trail.
constexpr const char* kSource =
    "> Text one\n"
    "First text.\n"
    "> Text two\n"
    "Second text.\n"
    "> Names\n"
    ">> Logins\n"
    "About logins.\n"
    ">> Lists\n"
    ">>> Mailing lists\n"
    "About lists.\n";

// A compile error fails the test but does not stop it: the bytes gathered so far are still
// returned.
std::string Compile(const char* source) {
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_EQ(helpc::CompileHelpSource(source, "fixture.txt", &file, &error), 0) << error;
  return std::string(file.begin(), file.end());
}

// Low byte first: 400 is 0x0190 and becomes the bytes 90 01.
std::string Word(unsigned value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
// Pads to the fixed 25-byte title field. A title of 24 characters still ends in a NUL; one over 25
// would make the subtraction wrap around, so callers must keep below that.
std::string Title(const std::string& title) { return title + std::string(25 - title.size(), '\0'); }
// A menu node with the given topic offsets and titles.
std::string Menu(const std::vector<unsigned>& offsets, const Lines& titles) {
  // The header takes 4 bytes and each topic 2 for its offset and 25 for its title, 4 + 27n in all.
  // A node placed after a one-topic menu therefore starts at 31, after a two-topic menu at 58; the
  // tests write these offsets as plain numbers.
  std::string node = "M" + std::string(1, '\0') + Word(static_cast<unsigned>(offsets.size()));
  for (unsigned offset : offsets) node += Word(offset);
  for (const std::string& title : titles) node += Title(title);
  return node;
}
// The length is passed apart from the text so that a test can claim more bytes than the node has.
std::string Text(const std::string& text, unsigned length) { return "T" + std::string(1, '\0') + Word(length) + text; }

class HelpViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(10000);
    recording_shell::Reset();
    PrepareFileErrorHandlers(2);
    InstallFileErrorHandler(FileErrorHandler);
    // A DUMMY inherited from the environment would send the search to another directory before the
    // scratch drive's.
    unsetenv("DUMMY");
    instance = 1;
    platform::RegisterResources(instance, TalvoResources());
    InitMessageFilter(filter_registry, kFilterSlots);
    main_window = CreateWindow("STATIC", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, 0, 0, 0, nullptr);
    std::snprintf(program_dir, sizeof program_dir, "C:\\PROG\\");
  }
  void TearDown() override {
    DestroyWindow(main_window);
    main_window = 0;
    RemoveFileErrorHandler();
    PrepareFileErrorHandlers(0);
    hl::SetWatchdog(0);
  }

  // Must name the same directory as program_dir in SetUp, C:\PROG\, or the viewer would not find
  // the file.
  void WriteHelp(const std::string& bytes) { scratch_.MakeFile("PROG/RAZAVA20.HLP", bytes); }

  static HWND Dialog() { return hl::FindTopWindow("Help"); }
  static HWND Item(int id) { return GetDlgItem(Dialog(), id); }
  static Shown Now() {
    Shown shown{hl::ListLines(Item(IDC_HELP_LIST)), hl::TextOf(Item(IDC_HELP_TEXT)), {}};
    for (int id : {2900, 2910, 2920}) shown.trail.push_back(hl::TextOf(Item(id)));
    return shown;
  }
  // Selects by title, not by index. The lines are copied before the first click because a double
  // click can replace the list while the loop is still running. A title that is not listed clicks
  // nothing, which shows up only in the next snapshot.
  static void Choose(const std::string& title, bool double_click = false) {
    const Lines lines = hl::ListLines(Item(IDC_HELP_LIST));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == title) hl::ClickListLine(Item(IDC_HELP_LIST), static_cast<int>(i), double_click);
    }
  }
  static void Press(int id) { hl::Click(Item(id)); }

  // Runs the viewer; each step runs when the dialog is idle, then reads what it shows.
  std::vector<Shown> Run(const std::vector<std::function<void()>>& steps) {
    // The first snapshot is taken before any step, so n steps give n + 1 entries and seen[i] is
    // the state after step i. The callbacks hold seen by reference, which works because they run
    // inside OpenHelp, before this function returns.
    std::vector<Shown> seen;
    hl::WhenIdle([&] { seen.push_back(Now()); });
    for (const auto& step : steps) {
      hl::WhenIdle(step);
      hl::WhenIdle([&] { seen.push_back(Now()); });
    }
    // Queued last and before OpenHelp, because nothing after that call runs until the dialog has
    // closed. Without it the dialog would stay open until the watchdog fires.
    hl::WhenIdle([] { Press(IDC_HELP_OK); });
    OpenHelp(main_window);
    EXPECT_FALSE(hl::WatchdogFired());
    EXPECT_EQ(help_open, 0);
    return seen;
  }

  platform::dos::ScratchDrives scratch_;
};

const Lines kRoot = {"Text one", "Text two", "Names"};
const Lines kNoTrail = {"", "", ""};

TEST_F(HelpViewer, TextTopicsShowTheirTextAndTitleUnderTheRootList) {
  WriteHelp(Compile(kSource));
  const auto seen = Run({
      [] { Choose("Text one"); Press(IDC_HELP_SELECT); },
      [] { Choose("Text two"); hl::PressKey(VK_RETURN); },  // Enter selects too
  });
  // Asserted, not expected, because the lines below index into seen.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Shown{kRoot, "", kNoTrail}));
  EXPECT_EQ(seen[1], (Shown{kRoot, "First text.", {"Text one", "", ""}}));
  EXPECT_EQ(seen[2], (Shown{kRoot, "Second text.", {"Text two", "", ""}}));
}

TEST_F(HelpViewer, MenusNestLastGoesBackAndTopReturnsToTheRoot) {
  WriteHelp(Compile(kSource));
  const auto seen = Run({
      [] { Choose("Text one"); Press(IDC_HELP_SELECT); },
      [] { Choose("Names", true); },
      [] { Choose("Lists"); Press(IDC_HELP_SELECT); },
      [] { Choose("Mailing lists"); Press(IDC_HELP_SELECT); },
      [] { Press(IDC_HELP_LAST); },
      [] { Press(IDC_HELP_LAST); },
      [] { Press(IDC_HELP_LAST); },  // at the root, Last shows the root again
      [] { Choose("Names"); Press(IDC_HELP_SELECT); },
      [] { Choose("Lists"); Press(IDC_HELP_SELECT); },
      [] { Press(IDC_HELP_TOP); },
  });
  const Lines names = {"Logins", "Lists"};
  const Lines lists = {"Mailing lists"};
  // A text is not a level of its own: choosing Text one fills the first trail title but keeps the
  // root list, and Names then overwrites that title. So Last, pressed while About lists. is shown,
  // leaves the menu Lists and lands on Names, clearing the second and third titles together. Top
  // goes from two levels down to the root in one press.
  const std::vector<Shown> expected = {
      {kRoot, "", kNoTrail},
      {kRoot, "First text.", {"Text one", "", ""}},
      {names, "", {"Names", "", ""}},
      {lists, "", {"Names", "Lists", ""}},
      {lists, "About lists.", {"Names", "Lists", "Mailing lists"}},
      {names, "", {"Names", "", ""}},
      {kRoot, "", kNoTrail},
      {kRoot, "", kNoTrail},
      {names, "", {"Names", "", ""}},
      {lists, "", {"Names", "Lists", ""}},
      {kRoot, "", kNoTrail},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "after step " << i;
}

TEST_F(HelpViewer, SelectWithoutAChosenTopicAndTypingIntoTheTextChangeNothing) {
  WriteHelp(Compile(kSource));
  const auto seen = Run({
      [] { Press(IDC_HELP_SELECT); },
      [] { Choose("Text one"); Press(IDC_HELP_SELECT); },
      [] {
        // The keys go to the focused control, so the text must have the focus for this to try
        // editing it.
        SetFocus(Item(IDC_HELP_TEXT));
        hl::TypeText("typed");
        hl::PressKey(VK_DELETE);
        hl::PressKey(VK_BACK);
      },
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], (Shown{kRoot, "", kNoTrail}));
  EXPECT_EQ(seen[3], (Shown{kRoot, "First text.", {"Text one", "", ""}}));
}

TEST_F(HelpViewer, HelpIndexWhileTheViewerIsOpenDoesNothing) {
  WriteHelp(Compile(kSource));
  int dialogs = 0;
  const auto seen = Run({
      [] { hl::PressKey(VK_F1); },
      [] { OpenHelp(main_window); },  // the menu command, as F1 in the main window gives it
      [&] {
        EXPECT_EQ(help_open, 1);
        const std::string dump = hl::DumpWindows();
        // Counts the list controls in the dump, one for each open viewer. The space after 2930
        // keeps a longer number with the same beginning from matching.
        for (size_t at = dump.find("control 2930 "); at != std::string::npos; at = dump.find("control 2930 ", at + 1)) {
          ++dialogs;
        }
      },
  });
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(recording_shell::Reports().empty());
}

TEST_F(HelpViewer, AMissingHelpFileIsReportedAndTheViewerCloses) {
  // No help file has been written to the scratch drive at this point.
  OpenHelp(main_window);  // a dialog left open would end only by the watchdog
  EXPECT_FALSE(hl::WatchdogFired());
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-11028});
  EXPECT_EQ(help_open, 0);
  EXPECT_EQ(Dialog(), 0);
}

TEST_F(HelpViewer, TheDirectoryNamedByDummyIsTriedFirst) {
  WriteHelp(Compile(kSource));
  // Both directories hold a help file with a different root topic, so the list tells which one was
  // opened.
  scratch_.MakeFile("ELSE/RAZAVA20.HLP", Compile("> Elsewhere\nText.\n"));
  setenv("DUMMY", "C:\\ELSE", 1);
  const auto seen = Run({});
  unsetenv("DUMMY");
  EXPECT_EQ(seen[0].list, Lines{"Elsewhere"});
}

TEST_F(HelpViewer, TheOpenHelpFileBarsWritersAndAFileHeldByAnotherIsReportedByName) {
  WriteHelp(Compile(kSource));
  int write_while_open = 0;
  Run({[&] { write_while_open = DosOpen("C:\\PROG\\RAZAVA20.HLP", 0x41); }});  // write, deny none
  EXPECT_EQ(write_while_open, FERR_SHARING_VIOLATION);
  // The same open that failed during the run must now succeed, which ties the sharing violation to
  // the viewer's own handle.
  const int reader = DosOpen("C:\\PROG\\RAZAVA20.HLP", 0x41);
  ASSERT_GE(reader, 0) << "the viewer kept the file open";
  DosClose(reader);

  const int holder = DosOpen("C:\\PROG\\RAZAVA20.HLP", 0x12);  // read and write, deny all
  ASSERT_GE(holder, 0);
  OpenHelp(main_window);  // a dialog left open would end only by the watchdog
  DosClose(holder);
  EXPECT_FALSE(hl::WatchdogFired());
  ASSERT_EQ(recording_shell::Reports().size(), 1u);
  EXPECT_EQ(recording_shell::Reports()[0].code, FERR_SHARING_VIOLATION);
  EXPECT_EQ(recording_shell::Reports()[0].extra, "C:\\PROG\\RAZAVA20.HLP");
  EXPECT_EQ(help_open, 0);
}

// Corrupt files: whatever lies beyond the file's end shows nothing, and nothing changes.
TEST_F(HelpViewer, OffsetsCountsAndLengthsBeyondTheFileShowNothing) {
  struct Case {
    const char* what;
    std::string file;
    Shown after;  // what the dialog shows after choosing the first topic
  };
  const std::string root = Menu({0, 60}, {"Good", "Bad"});  // 58 bytes; "Good" leads back
  // The second node, where there is one, starts at 31, right after a one-topic menu. Cutting that
  // menu to 20 bytes leaves its title incomplete, so not even the list appears. In the last case
  // the title field spans bytes 6 to 30; overwriting byte 30 removes its only NUL, and the viewer
  // must stop after 24 characters by itself.
  const std::vector<Case> cases = {
      {"a menu whose count reaches past the end", Menu({0}, {"Only"}).substr(0, 20), {{}, "", kNoTrail}},
      {"a topic offset past the end", Menu({400}, {"Far"}), {{"Far"}, "", kNoTrail}},
      {"a text whose length reaches past the end", Menu({31}, {"Long"}) + Text("short", 900),
       {{"Long"}, "", kNoTrail}},
      {"a node of neither kind", Menu({31}, {"Odd"}) + "X" + std::string(1, '\0') + Word(2) + "ab",
       {{"Odd"}, "", kNoTrail}},
      {"a header cut short", Menu({31}, {"Cut"}) + "T", {{"Cut"}, "", kNoTrail}},
      {"a text with a NUL", Menu({31}, {"Nul"}) + Text(std::string("ab\0cd", 5), 5), {{"Nul"}, "ab", {"Nul", "", ""}}},
      {"a title without its NUL", Menu({31}, {std::string(24, 'A')}).replace(30, 1, "B") + Text("t", 1),
       {{std::string(24, 'A')}, "t", {std::string(24, 'A'), "", ""}}},
  };
  for (const Case& c : cases) {
    WriteHelp(c.file);
    const auto seen = Run({[] {
      // The cut menu lists nothing, so there is no line to click; the step still runs and the
      // number of snapshots stays 2.
      if (!hl::ListLines(Item(IDC_HELP_LIST)).empty()) {
        hl::ClickListLine(Item(IDC_HELP_LIST), 0);
        Press(IDC_HELP_SELECT);
      }
    }});
    ASSERT_EQ(seen.size(), 2u) << c.what;
    EXPECT_EQ(seen[1], c.after) << c.what;
  }
}

// The root is at depth 0, so three choices of Again reach depth 3 and fill the four-entry stack.
// The fourth choice must leave depth, list and trail alone, while a text can still be shown there
// because it needs no stack entry.
TEST_F(HelpViewer, AMenuLeadingBackUpIsNotEnteredAFifthTimeNorWrittenOverTheList) {
  // The root's first topic is the root itself: each choice enters it again.
  WriteHelp(Menu({0, 58}, {"Again", "Text"}) + Text("Deep.", 5));
  // The trail ids go up by 10 from 2900, so a title written for depth 3 would land on 2930, the
  // list itself. The list's own window text must therefore stay empty; the starting value tells
  // that apart from a step that never ran.
  std::string list_text = "unread";
  const auto seen = Run({
      [] { Choose("Again"); Press(IDC_HELP_SELECT); },
      [] { Choose("Again"); Press(IDC_HELP_SELECT); },
      [] { Choose("Again"); Press(IDC_HELP_SELECT); },
      [] { EXPECT_EQ(help_menu_depth, 3); Choose("Again"); Press(IDC_HELP_SELECT); },
      [&] {
        EXPECT_EQ(help_menu_depth, 3);
        Choose("Text");  // a title chosen at depth 3 has no trail text to go to
        Press(IDC_HELP_SELECT);
      },
      [&] { list_text = hl::TextOf(Item(IDC_HELP_LIST)); Press(IDC_HELP_LAST); },
      [] { EXPECT_EQ(help_menu_depth, 2); },
  });
  const Lines menu = {"Again", "Text"};
  const Lines full = {"Again", "Again", "Again"};
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[3], (Shown{menu, "", full}));
  EXPECT_EQ(seen[4], (Shown{menu, "", full}));  // the fifth level is refused
  EXPECT_EQ(seen[5], (Shown{menu, "Deep.", full}));
  EXPECT_EQ(list_text, "");
  EXPECT_EQ(seen[6], (Shown{menu, "", {"Again", "Again", ""}}));
}

}  // namespace

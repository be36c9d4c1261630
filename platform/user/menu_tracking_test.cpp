/*
 * Drives the menu loop without a real terminal: keys and clicks go in, and the commands the window
 * receives, the beeps and the text of the screen's rows come out. The fixture creates a window
 * with a small menu for each test, and its window procedure records what is chosen. The menu loop
 * keeps RunUntilIdle from returning while a menu is open, so a look at the open popup runs as a
 * WhenIdle step, registered beforehand, which must also see that the menu gets closed. A watchdog
 * catches a loop that does not end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_display.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "platform/user/window_manager.h"

namespace {

namespace hl = platform::headless;

constexpr HINSTANCE kInstance = 0x0052;

// Positions matter to the key counts below: 0 and 3 can be chosen, 1 is greyed and 2 is the
// separator.
const res::MenuItem kMailbox[] = {
    {"&Open mailbox...\t^O", 1400, 0, nullptr, 0},
    {"&View message...\t^V", 1440, res::kMenuGrayed, nullptr, 0},
    {nullptr, 0, res::kMenuSeparator, nullptr, 0},
    {"Mailing &lists...\t^L", 1804, 0, nullptr, 0},
};
const res::MenuItem kHelp[] = {{"&Index", 1100, 0, nullptr, 0}};
// One entry of each kind: a command directly on the bar, a popup, and a popup sent to the right
// end by its backspace.
const res::MenuItem kBar[] = {
    {"&Create!", 1000, 0, nullptr, 0},
    {"&Mailbox", 0, res::kMenuPopup, kMailbox, 4},
    {"\b&Help", 0, res::kMenuPopup, kHelp, 1},
};
const res::Menu kMenus[] = {{"Track", kBar, 3}};
const res::Bundle kBundle = {kMenus, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

std::vector<WPARAM> commands;
std::vector<WPARAM> system_commands;

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) commands.push_back(wparam);
  // SC_KEYMENU is the request to open a menu from the keyboard, not a choice made in one, so it is
  // not recorded.
  if (message == WM_SYSCOMMAND && wparam != SC_KEYMENU) system_commands.push_back(wparam);
  return DefWindowProc(window, message, wparam, lparam);
}

// A key as the terminal gives it: with Alt, a letter types its small letter.
struct Key {
  WORD vk;
  WORD modifiers = 0;
};
const Key kAltC{'C', KEYMOD_ALT}, kAltM{'M', KEYMOD_ALT}, kAltQ{'Q', KEYMOD_ALT};
const Key kF10{VK_F10}, kDown{VK_DOWN}, kUp{VK_UP}, kLeft{VK_LEFT}, kRight{VK_RIGHT};
const Key kEnter{VK_RETURN}, kEscape{VK_ESCAPE}, kL{'L'};

class MenuTracking : public ::testing::Test {
 protected:
  // Each test gets a new window, and with it fresh menus, so items that one test appends, checks
  // or greys do not show in the next.
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(5000);
    platform::RegisterResources(kInstance, &kBundle);
    // The class outlives the windows, and registering the same name twice fails, hence once for
    // the whole run.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = MainProc;
      wc.hInstance = kInstance;
      wc.lpszMenuName = "Track";
      wc.lpszClassName = "TrackMain";
      registered = RegisterClass(&wc) != 0;
    }
    main_ = CreateWindow("TrackMain", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0, 0,
                         kInstance, nullptr);
    SetFocus(main_);
    hl::RunUntilIdle();  // the screen shows the window
    // Cleared after the window has settled, so that nothing from its creation counts as a choice.
    commands.clear();
    system_commands.clear();
  }
  void TearDown() override {
    DestroyWindow(main_);
    hl::SetWatchdog(0);
    // Read after the window is gone: a menu that failed to close shows up here, even if the test's
    // own checks passed.
    EXPECT_FALSE(hl::WatchdogFired());
    EXPECT_FALSE(platform::user::MenuLoopActive());
  }
  void Press(const std::vector<Key>& keys) {
    for (const Key& key : keys) hl::PressKey(key.vk, key.modifiers);
  }
  // The screen cell where `text` shows, or {-1, -1}.
  static POINT Find(const std::string& text) {
    const platform::gdi::Surface& screen = platform::user::ScreenModel();
    for (int row = 0; row < screen.rows(); ++row) {
      // Rows are searched from the top, so a text that is both on the bar and in a popup is found
      // on the bar.
      size_t at = screen.RowText(row).find(text);
      if (at != std::string::npos) return POINT{static_cast<int16_t>(at), static_cast<int16_t>(row)};
    }
    return POINT{-1, -1};
  }
  static void ClickCell(POINT cell) {
    // The last pixel of an 8 by 16 cell: column 60 gives 487, and 487 / 8 is 60 again. Rounding up
    // anywhere would land in the next cell.
    int x = cell.x * 8 + 7, y = cell.y * 16 + 15;
    platform::user::DeliverMouse(WM_LBUTTONDOWN, x, y, 0);
    platform::user::DeliverMouse(WM_LBUTTONUP, x, y, 0);
  }
  HWND main_ = 0;
};

TEST_F(MenuTracking, KeysWorkTheBarAndItsPopups) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<WPARAM> commands;
    int beeps;
  };
  // Follow "Down passes the separator": the popup opens on 0, the first Down goes to the greyed 1,
  // the second skips 2 and lands on 3, which is 1804. The greyed case needs two Escapes since
  // Enter beeps and leaves the popup open. F10 only highlights Create!, so after Right one Enter
  // opens Mailbox and the next takes its first item.
  const Case cases[] = {
      {"Alt+M opens on the first item", {kAltM, kEnter}, {1400}, 0},
      {"a mnemonic in the popup", {kAltM, kL}, {1804}, 0},
      {"Down passes the separator", {kAltM, kDown, kDown, kEnter}, {1804}, 0},
      {"Up wraps round", {kAltM, kUp, kEnter}, {1804}, 0},
      {"a greyed item is not chosen", {kAltM, kDown, kEnter, kEscape, kEscape}, {}, 1},
      {"a bar item without popup", {kAltC}, {1000}, 0},
      {"F10, Right and Enter", {kF10, kRight, kEnter, kEnter}, {1400}, 0},
      {"F10, Left wraps to Help", {kF10, kLeft, kDown, kEnter}, {1100}, 0},
      {"Right moves to the next popup", {kAltM, kRight, kEnter}, {1100}, 0},
      {"Escape twice leaves", {kAltM, kEscape, kEscape}, {}, 0},
      {"F10 twice leaves", {kF10, kF10}, {}, 0},
      {"Alt with a letter of no item", {kAltQ}, {}, 1},
  };
  // The cases share one window, so each has to leave the menu closed for the next to start from
  // the same state.
  for (const Case& c : cases) {
    commands.clear();
    // The driver's count runs on through the cases, so the difference is compared.
    int beeps = hl::BeepCount();
    Press(c.keys);
    hl::RunUntilIdle();
    EXPECT_EQ(commands, c.commands) << c.what;
    EXPECT_EQ(hl::BeepCount() - beeps, c.beeps) << c.what;
    EXPECT_FALSE(platform::user::MenuLoopActive()) << c.what;
  }
}

TEST_F(MenuTracking, TheOpenPopupShowsChecksSeparatorsAndShortcuts) {
  CheckMenuItem(GetMenu(main_), 1804, MF_CHECKED);
  std::vector<std::string> rows;
  COLORREF greyed = 0;  // the colour of the greyed item's text
  Press({kAltM});
  hl::WhenIdle([&] {
    const platform::gdi::Surface& screen = platform::user::ScreenModel();
    for (int row = 0; row < 8; ++row) rows.push_back(screen.RowText(row));
    POINT view = Find("View message");
    // Find gives -1 when the text does not show; greyed then stays 0 and the comparison below
    // fails instead of reading a cell that is not there.
    if (view.x >= 0) greyed = screen.At(view.x, view.y)->foreground;
    // The first Escape closes the popup, the second leaves the bar. Without them the menu loop
    // would keep waiting and RunUntilIdle would not return.
    Press({kEscape, kEscape});
  });
  hl::RunUntilIdle();
  // An assert, because the lines below index into rows; if the idle step had not run, they would
  // read past its end.
  ASSERT_EQ(rows.size(), 8u);
  // The Help popup sits at the right end of the bar, 80 cells wide less the frame.
  EXPECT_EQ(rows[1], "| Create!  Mailbox                                                        Help |");
  // The popup's left edge is column 10: the bar starts at 1, after the frame, and " Create! "
  // takes 9 cells.
  EXPECT_EQ(rows[2], "|         +-------------------------+                                          |");
  EXPECT_EQ(rows[3], "|         |   Open mailbox...    ^O |                                          |");
  EXPECT_EQ(rows[4], "|         |   View message...    ^V |                                          |");
  // The separator's tee glyphs read as '+' in the row's text, the same as the corners.
  EXPECT_EQ(rows[5], "|         +-------------------------+                                          |");
  EXPECT_EQ(rows[6], "|         | x Mailing lists...   ^L |                                          |");
  EXPECT_EQ(greyed, GetSysColor(COLOR_GRAYTEXT));
  // Once closed, the popup is gone from the screen.
  EXPECT_EQ(Find("Open mailbox").x, -1);
}

TEST_F(MenuTracking, TheHelpPopupOpensInsideTheWindowsFrame) {
  std::vector<std::string> rows;
  // Left from the first entry wraps to Help, the last one, and Down opens it.
  Press({kF10, kLeft, kDown});
  hl::WhenIdle([&] {
    const platform::gdi::Surface& screen = platform::user::ScreenModel();
    for (int row = 1; row < 5; ++row) rows.push_back(screen.RowText(row));
    Press({kEscape, kEscape});
  });
  hl::RunUntilIdle();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "| Create!  Mailbox                                                        Help |");
  // Starting under its label, the popup would run over the window's right border; it is moved left
  // until its last column is 78, next to the border at 79.
  EXPECT_EQ(rows[1], "|                                                                   +---------+|");
  EXPECT_EQ(rows[2], "|                                                                   |   Index ||");
  EXPECT_EQ(rows[3], "|                                                                   +---------+|");
}

// A display on which grey text looks like black text: a terminal with neither colours nor dim.
class NoGreyDisplay : public platform::headless::HeadlessDisplay {
 public:
  bool ShowsGreyText() override { return false; }
};

TEST_F(MenuTracking, WhereGreyDoesNotShowGreyedItemsAreBracketedWithoutTheirMnemonic) {
  NoGreyDisplay display;
  platform::user::SetDisplay(&display);
  // Greys the command on the bar as well, so that both places that draw brackets are covered.
  EnableMenuItem(GetMenu(main_), 1000, MF_BYCOMMAND | MF_GRAYED);
  DrawMenuBar(main_);
  std::vector<std::string> rows;
  int bar_underlines = 0, greyed_item_underlines = 0;
  Press({kAltM});
  hl::WhenIdle([&] {
    const platform::gdi::Surface& screen = platform::user::ScreenModel();
    for (int row = 1; row < 5; ++row) rows.push_back(screen.RowText(row));
    for (int x = 0; x < screen.columns(); ++x) {
      // Row 1 is the bar. Row 4 is the greyed "View message..." item: the popup's top edge is on
      // row 2 and its first item on row 3.
      bar_underlines += (screen.At(x, 1)->style & platform::gdi::kCellUnderline) ? 1 : 0;
      greyed_item_underlines += (screen.At(x, 4)->style & platform::gdi::kCellUnderline) ? 1 : 0;
    }
    Press({kEscape, kEscape});
  });
  hl::RunUntilIdle();
  // Comes before ASSERT_EQ, which leaves the test on failure: `display` is a local object and must
  // not stay installed after it is destroyed.
  hl::Install();  // back to the driver's own display
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "|(Create!) Mailbox                                                        Help |");
  // The popup is one column wider than with grey text, 28 instead of 27, so there is one more
  // blank before the shortcut even in rows without brackets.
  EXPECT_EQ(rows[2], "|         |   Open mailbox...     ^O |                                         |");
  EXPECT_EQ(rows[3], "|         |  (View message...)    ^V |                                         |");
  // The enabled items keep their mnemonics underlined (M of Mailbox, H of Help); the greyed
  // ones (C of Create!, V of View message) lose theirs.
  EXPECT_EQ(bar_underlines, 2);
  EXPECT_EQ(greyed_item_underlines, 0);
}

TEST_F(MenuTracking, TheMouseChoosesAnItemAndAClickElsewhereCloses) {
  Press({kAltM});
  hl::WhenIdle([&] { ClickCell(Find("Mailing lists")); });
  hl::RunUntilIdle();
  EXPECT_EQ(commands, std::vector<WPARAM>{1804});

  commands.clear();
  Press({kAltM});
  // This cell lies outside the popup, which covers columns 10 to 36 and rows 2 to 7, and off the
  // bar's row, so the click ends the menu.
  hl::WhenIdle([&] { ClickCell(POINT{60, 20}); });
  hl::RunUntilIdle();
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(Find("Open mailbox").x, -1);

  // A click on a bar item opens its popup.
  Press({kF10});
  // Two steps, because the popup must be open before Enter is pressed: the click opens Help, and
  // at the next idle moment Enter takes Index.
  hl::WhenIdle([&] { ClickCell(Find("Help")); });
  hl::WhenIdle([&] { Press({kEnter}); });
  hl::RunUntilIdle();
  EXPECT_EQ(commands, std::vector<WPARAM>{1100});
}

TEST_F(MenuTracking, AClickOnTheBarOrTheSystemBoxOpensTheMenu) {
  // No key comes first here: the click itself starts the menu loop and is then handed on to open
  // the popup beneath it.
  ClickCell(Find("Mailbox"));
  hl::WhenIdle([&] { ClickCell(Find("Mailing lists")); });
  hl::RunUntilIdle();
  EXPECT_EQ(commands, std::vector<WPARAM>{1804});

  AppendMenu(GetSystemMenu(main_, FALSE), MF_STRING, 4060, "&Details");
  ClickCell(Find("[-]"));
  // A choice from the system menu arrives as WM_SYSCOMMAND, so it lands in system_commands and not
  // in commands.
  hl::WhenIdle([&] { ClickCell(Find("Details")); });
  hl::RunUntilIdle();
  EXPECT_EQ(system_commands, std::vector<WPARAM>{4060});

  // The caption and the frame open nothing, and the window hears of no client click.
  commands.clear();
  // "Main" is the title in the caption, which NonClientHit reports as HTCAPTION and not as a menu.
  ClickCell(Find("Main"));
  hl::RunUntilIdle();
  EXPECT_FALSE(platform::user::MenuLoopActive());
  EXPECT_TRUE(commands.empty());
}

TEST_F(MenuTracking, AltSpaceOpensTheSystemMenuWithAppendedItems) {
  HMENU system = GetSystemMenu(main_, FALSE);
  AppendMenu(system, MF_SEPARATOR, 0, nullptr);
  // The mnemonic is a small letter inside the word, so pressing 'O' also covers the comparison
  // without regard to case.
  AppendMenu(system, MF_STRING, 4050, "C&opy");
  hl::PressKey(VK_SPACE, KEYMOD_ALT);
  hl::PressKey('O');
  hl::RunUntilIdle();
  EXPECT_EQ(system_commands, std::vector<WPARAM>{4050});
  EXPECT_TRUE(commands.empty());
}

TEST_F(MenuTracking, ADisabledWindowOpensNoMenu) {
  EnableWindow(main_, FALSE);
  // On an enabled window Alt+M and Enter choose 1400, as the first case of the table shows, so an
  // empty list means that the menu did not open.
  Press({kAltM, kEnter, kF10, kEnter});
  hl::RunUntilIdle();
  EXPECT_TRUE(commands.empty());
  EnableWindow(main_, TRUE);
}

}  // namespace

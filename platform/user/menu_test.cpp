/*
 * Checks menus, accelerators and the system menu on a main window whose menu comes from a small
 * resource bundle defined here. Choices and key presses only queue messages, so a test calls Loop
 * to have them delivered and then compares what the window procedure recorded in the global
 * vectors. The fixture registers the resources before it creates the window and clears the records
 * afterwards. One test works without the window's menu and builds a popup by calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/driver.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

constexpr HINSTANCE kInstance = 0x0051;

const res::MenuItem kMailbox[] = {
    {"&Open mailbox...\t^O", 1400, 0, nullptr, 0},
    {"&View message...\t^V", 1440, res::kMenuGrayed, nullptr, 0},
    {nullptr, 0, res::kMenuSeparator, nullptr, 0},
    {"Mailing &lists...\t^L", 1804, 0, nullptr, 0},
};
// Both popups use the kMailbox array, Help only its first entry. Command 1400 is therefore in the
// bar twice, and a search by command finds the one under Mailbox, which comes first.
const res::MenuItem kBar[] = {
    {"&Create!", 1000, 0, nullptr, 0},
    {"&Mailbox", 0, res::kMenuPopup, kMailbox, 4},
    {"\b&Help", 0, res::kMenuPopup, kMailbox, 1},
};
const res::Menu kMenus[] = {{"Mail", kBar, 3}};
// Entries with flags 0 match a character code: 15 is Ctrl+O and 13 is Ctrl+M. VK_RETURN is 13 as
// well, so only the kAccelVirtKey flag keeps the Enter key apart from Ctrl+M.
const res::Accelerator kKeys[] = {
    {VK_RETURN, 1440, res::kAccelVirtKey},
    {15, 1400, 0},
    {13, 1804, 0},
    {VK_F1, 1100, res::kAccelVirtKey},
    {'X', 1999, res::kAccelVirtKey | res::kAccelControl | res::kAccelShift},
};
const res::AcceleratorTable kTables[] = {{"Mail", kKeys, 5}};
// The counts are written by hand here and in the tables above, and have to follow any change to
// the arrays.
const res::Bundle kBundle = {kMenus, 1, kTables, 1, nullptr, 0, nullptr, 0, nullptr, 0};

std::vector<WPARAM> commands;
std::vector<WPARAM> system_commands;
int init_menus = 0;

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      commands.push_back(wparam);
      return 0;
    case WM_SYSCOMMAND:
      system_commands.push_back(wparam);
      // Recorded and still passed on, because the default handling is what makes SC_CLOSE close
      // the window.
      return DefWindowProc(window, message, wparam, lparam);
    case WM_INITMENU:
      ++init_menus;
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // Has to come before CreateWindow and LoadAccelerators, which look up "Mail" in this bundle.
    platform::RegisterResources(kInstance, &kBundle);
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = MainProc;
      wc.hInstance = kInstance;
      wc.lpszMenuName = "Mail";
      wc.lpszClassName = "MenuMain";
      registered = RegisterClass(&wc) != 0;
    }
    main_ = CreateWindow("MenuMain", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, 0,
                         CW_USEDEFAULT, 0, 0, 0, kInstance, nullptr);
    accelerators_ = LoadAccelerators(kInstance, "mail");
    commands.clear();
    system_commands.clear();
    init_menus = 0;
  }
  void TearDown() override { DestroyWindow(main_); }
  void Loop() {
    hl::RunUntilIdle([this](MSG& msg) {
      // A message that the accelerator table takes must not be dispatched too, or the key would
      // also arrive as an ordinary key press and character.
      if (!TranslateAccelerator(main_, accelerators_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    });
  }
  HWND main_ = 0;
  HACCEL accelerators_ = 0;
};

TEST_F(Menus, ItemsChangeStateAndChoosingOneSendsItsCommand) {
  HMENU bar = GetMenu(main_);
  ASSERT_NE(bar, 0);
  EXPECT_EQ(GetMenuItemCount(bar), 3);
  HMENU mailbox = GetSubMenu(bar, 1);
  EXPECT_EQ(GetMenuItemID(mailbox, 0), 1400);
  EXPECT_EQ(GetMenuState(bar, 1440, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  std::string why;
  EXPECT_FALSE(hl::ChooseMenu(main_, {"Mailbox", "View message..."}, &why));
  EXPECT_EQ(why, "\"View message...\" is greyed");
  EXPECT_EQ(EnableMenuItem(bar, 1440, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(bar, 9999, MF_GRAYED), -1);
  // Names are given without the ampersand and the shortcut after the tab, and their case does not
  // matter.
  EXPECT_TRUE(hl::ChooseMenu(main_, {"mailbox", "view message..."}, &why)) << why;
  EXPECT_TRUE(hl::ChooseMenu(main_, {"Create!"}, &why)) << why;
  // Until this runs, commands is empty, as both choices have only been posted.
  Loop();
  EXPECT_EQ(commands, (std::vector<WPARAM>{1440, 1000}));
  EXPECT_GT(init_menus, 0);
  EXPECT_EQ(CheckMenuItem(bar, 1804, MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_EQ(hl::MenuItemState(main_, {"Mailbox", "Mailing lists..."}) & MF_CHECKED, MF_CHECKED);
  char text[32];
  GetMenuString(bar, 1400, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Open mailbox...\t^O");
  // The Help popup sits at the right end of the bar.
  DrawMenuBar(main_);
  std::string screen = hl::ScreenText();
  size_t create = screen.find("Create!");
  size_t help = screen.find("Help");
  ASSERT_NE(create, std::string::npos);
  ASSERT_NE(help, std::string::npos);
  // The Help label is pushed right by padding; straight after Mailbox it would be fewer than 20
  // columns from Create!.
  EXPECT_GT(help - create, 50u);
}

TEST_F(Menus, AcceleratorsByVirtualKeyAndByCharacterCode) {
  HMENU bar = GetMenu(main_);
  SetFocus(main_);
  // Enter is the virtual-key accelerator of a greyed item: nothing is sent, and its character
  // does not reach the character accelerator 13 either.
  hl::PressKey(VK_RETURN);
  Loop();
  EXPECT_TRUE(commands.empty());
  // From here the same Enter key sends 1440, which shows that the greyed state alone held it back
  // before.
  EnableMenuItem(bar, 1440, MF_ENABLED);
  hl::PressKey(VK_RETURN);
  hl::PressKey('O', KEYMOD_CONTROL);  // character 15
  hl::PressKey('M', KEYMOD_CONTROL);  // character 13, not the Enter key
  hl::PressKey('L', KEYMOD_CONTROL);  // nothing
  hl::PressKey(VK_F1);
  hl::PressKey('X', KEYMOD_CONTROL);  // needs Shift as well
  hl::PressKey('X', KEYMOD_CONTROL | KEYMOD_SHIFT);
  Loop();
  EXPECT_EQ(commands, (std::vector<WPARAM>{1440, 1400, 1804, 1100, 1999}));
}

TEST_F(Menus, TheSystemMenuTakesAppendedItemsThatSendSysCommand) {
  HMENU system = GetSystemMenu(main_, FALSE);
  ASSERT_NE(system, 0);
  // GetSystemMenu returned the window's own menu, not a copy, so the items added here can be
  // chosen by name below.
  AppendMenu(system, MF_SEPARATOR, 0, nullptr);
  AppendMenu(system, MF_STRING, 4050, "Copy");
  std::string why;
  EXPECT_TRUE(hl::ChooseSystemMenu(main_, "Copy", &why)) << why;
  Loop();
  // Custom items arrive as WM_SYSCOMMAND with their own id, and the default handling of 4050
  // leaves the window open.
  EXPECT_EQ(system_commands, std::vector<WPARAM>{4050});
  EXPECT_TRUE(IsWindow(main_));
  EXPECT_TRUE(hl::ChooseSystemMenu(main_, "Close", &why)) << why;
  Loop();
  EXPECT_FALSE(IsWindow(main_));  // SC_CLOSE closes by default
}

TEST_F(Menus, MenusBuiltByCalls) {
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 1, "One");
  AppendMenu(popup, MF_STRING | MF_GRAYED, 2, "Two");
  // Goes in front of position 0, so the ids run 3, 1, 2. Deleting command 1 then leaves 3 and 2.
  InsertMenu(popup, 0, MF_BYPOSITION | MF_STRING, 3, "Zero");
  EXPECT_EQ(GetMenuItemID(popup, 0), 3);
  EXPECT_TRUE(DeleteMenu(popup, 1, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(popup), 2);
  EXPECT_EQ(GetMenuState(popup, 2, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(GetMenuState(popup, 77, MF_BYCOMMAND), 0xFFFF);
  EXPECT_TRUE(DestroyMenu(popup));
  EXPECT_FALSE(IsMenu(popup));
}

}  // namespace

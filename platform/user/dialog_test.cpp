#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/headless/driver.h"
#include "platform/headless/headless_display.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

constexpr HINSTANCE kInstance = 0x0042;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const res::DialogControl kControls[] = {
    {"STATIC", "&Name:", 100, 4, 4, 30, 8, kChild},
    {"EDIT", "", 101, 40, 4, 80, 12, kChild | WS_TABSTOP | WS_BORDER},
    {"BUTTON", "&Check", 102, 4, 20, 60, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "&One", 103, 4, 32, 40, 10, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {"BUTTON", "&Two", 104, 50, 32, 40, 10, kChild | BS_AUTORADIOBUTTON},
    {"BUTTON", "&Apply", 105, 4, 48, 40, 14, kChild | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON},
    {"BUTTON", "OK", IDOK, 50, 48, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 96, 48, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
};
const res::Dialog kDialogs[] = {
    {"TESTDLG", 10, 10, 160, 70, WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME, "Test", nullptr, nullptr,
     kControls, 8},
};
const res::Bundle kBundle = {nullptr, 0, nullptr, 0, kDialogs, 1, nullptr, 0, nullptr, 0};

// What the dialog procedure heard.
struct Heard {
  std::vector<WPARAM> commands;
  int inits = 0;
};
Heard heard;

BOOL TestDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      ++heard.inits;
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(static_cast<uint32_t>(lparam)) != BN_CLICKED) return TRUE;  // edit notifications
      heard.commands.push_back(wparam);
      if (wparam == IDOK) EndDialog(dialog, 17);
      if (wparam == IDCANCEL) EndDialog(dialog, 4);
      return TRUE;
    default:
      return FALSE;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    platform::RegisterResources(kInstance, &kBundle);
    heard = Heard{};
    hl::SetWatchdog(5000);
  }
  void TearDown() override {
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
  }
  static HWND Dialog() { return hl::FindTopWindow("Test"); }
};

TEST_F(Dialogs, ModalLoopReturnsTheEndDialogValue) {
  hl::WhenIdle([] { hl::TypeText("abc"); });
  hl::WhenIdle([] {
    EXPECT_EQ(hl::TextOf(hl::FindControl(Dialog(), 101)), "abc");
    hl::Click(hl::FindControl(Dialog(), IDOK));
  });
  EXPECT_EQ(DialogBox(kInstance, "testdlg", 0, TestDialogProc), 17);
  EXPECT_EQ(heard.inits, 1);
  EXPECT_EQ(Dialog(), 0);  // destroyed when the loop ended
}

// A dialog that fills its first field and leaves the focus to the dialog manager: the text is
// selected, so what the user types replaces it; a procedure that sets the focus itself keeps
// the caret where it put it.
BOOL FilledDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_INITDIALOG) return TestDialogProc(dialog, message, wparam, lparam);
  SetDlgItemText(dialog, 101, "*.TXT");
  if (lparam == 0) return TRUE;
  SetFocus(GetDlgItem(dialog, 101));
  return FALSE;
}

TEST_F(Dialogs, TheDefaultFocusSelectsTheFieldsTextAndTypingReplacesIt) {
  for (LPARAM sets_focus : {0, 1}) {
    hl::WhenIdle([] { hl::TypeText("notes"); });
    hl::WhenIdle([sets_focus] {
      EXPECT_EQ(hl::TextOf(hl::FindControl(Dialog(), 101)), sets_focus ? "notes*.TXT" : "notes");
      hl::Click(hl::FindControl(Dialog(), IDOK));
    });
    EXPECT_EQ(DialogBoxParam(kInstance, "testdlg", 0, FilledDialogProc, sets_focus), 17);
  }
}

// The program's own loop runs the actions when it is idle. An action that opens a dialog at
// once (as a command handled inside SendMessage does) runs the next actions in that dialog's
// loop, and those in the loop of a dialog opened from it in turn; a dialog that an action ends
// directly leaves its loop before the next action.
TEST_F(Dialogs, ActionsDriveModalDialogsNestedInsideAnAction) {
  static int outer = 0, inner = 0;
  outer = inner = 0;
  hl::WhenIdle([] {
    outer = DialogBox(kInstance, "TESTDLG", 0, TestDialogProc);
    PostQuitMessage(0);
  });
  hl::WhenIdle([] { inner = DialogBox(kInstance, "TESTDLG", Dialog(), TestDialogProc); });
  hl::WhenIdle([] { hl::TypeText("in"); });
  hl::WhenIdle([] {
    EXPECT_EQ(hl::TextOf(hl::FindControl(GetActiveWindow(), 101)), "in");
    SendMessage(GetActiveWindow(), WM_COMMAND, IDOK, 0);  // ended at once, with no key to follow
  });
  hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
  EXPECT_EQ(inner, 17);
  EXPECT_EQ(outer, 4);
  EXPECT_EQ(hl::PendingIdleActions(), 0u);
}

TEST_F(Dialogs, EnterReachesTheDefaultButtonAndEscapeCancels) {
  hl::WhenIdle([] { hl::PressKey(VK_RETURN); });
  EXPECT_EQ(DialogBox(kInstance, "TESTDLG", 0, TestDialogProc), 17);
  ASSERT_EQ(heard.commands.size(), 1u);
  EXPECT_EQ(heard.commands[0], IDOK);

  hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });
  EXPECT_EQ(DialogBox(kInstance, "TESTDLG", 0, TestDialogProc), 4);
}

TEST_F(Dialogs, EnterWithoutADefaultButtonSendsIdok) {
  static const res::DialogControl controls[] = {{"EDIT", "", 101, 4, 4, 80, 12, kChild | WS_TABSTOP},
                                                {"BUTTON", "Go", 7, 4, 20, 40, 14, kChild | WS_TABSTOP}};
  static const res::Dialog plain{"PLAIN", 0,       0,       100,      40, WS_POPUP | WS_CAPTION | WS_VISIBLE,
                    "Plain", nullptr, nullptr, controls, 2};
  static const res::Bundle bundle{nullptr, 0, nullptr, 0, &plain, 1, nullptr, 0, nullptr, 0};
  platform::RegisterResources(kInstance + 1, &bundle);
  hl::WhenIdle([] {
    SetFocus(hl::FindControl(hl::FindTopWindow("Plain"), 7));  // even from another button
    hl::PressKey(VK_RETURN);
  });
  EXPECT_EQ(DialogBox(kInstance + 1, "PLAIN", 0, TestDialogProc), 17);
  EXPECT_EQ(heard.commands, std::vector<WPARAM>{IDOK});
}

TEST_F(Dialogs, TabArrowsAndMnemonicsMoveTheFocus) {
  HWND dialog = CreateDialog(kInstance, "TESTDLG", 0, TestDialogProc);
  ASSERT_NE(dialog, 0);
  auto loop = [dialog](MSG& msg) {
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  };
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));
  hl::PressKey(VK_TAB);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 102));
  hl::PressKey(VK_TAB, KEYMOD_SHIFT);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));

  // Alt+O checks radio One; the down arrow moves to Two and checks it.
  hl::PressKey('O', KEYMOD_ALT);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 103));
  EXPECT_TRUE(IsDlgButtonChecked(dialog, 103));
  hl::PressKey(VK_DOWN);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 104));
  EXPECT_TRUE(IsDlgButtonChecked(dialog, 104));
  EXPECT_FALSE(IsDlgButtonChecked(dialog, 103));

  // A plain letter outside an edit is a mnemonic: C toggles the check box; a label's
  // mnemonic gives the focus to the control after it.
  hl::PressKey('C');
  hl::RunUntilIdle(loop);
  EXPECT_TRUE(IsDlgButtonChecked(dialog, 102));
  hl::PressKey('N', KEYMOD_ALT);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));
  // Inside the edit a plain letter is typed.
  hl::PressKey('C');
  hl::RunUntilIdle(loop);
  EXPECT_EQ(hl::TextOf(GetDlgItem(dialog, 101)), "c");
  DestroyWindow(dialog);
}

TEST_F(Dialogs, AModelessDialogGetsKeysOnlyThroughIsDialogMessage) {
  HWND dialog = CreateDialog(kInstance, "TESTDLG", 0, TestDialogProc);
  ASSERT_NE(dialog, 0);
  HWND edit = GetDlgItem(dialog, 101);
  ASSERT_EQ(GetFocus(), edit);
  hl::PressKey(VK_TAB);
  hl::PressKey(VK_RETURN);
  hl::RunUntilIdle();  // plain translate and dispatch
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(heard.commands.empty());

  hl::PressKey(VK_RETURN);
  hl::RunUntilIdle([dialog](MSG& msg) {
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  });
  EXPECT_EQ(heard.commands, std::vector<WPARAM>{IDOK});
  DestroyWindow(dialog);
}

TEST_F(Dialogs, ItemHelpersReadAndWriteControls) {
  HWND dialog = CreateDialog(kInstance, "TESTDLG", 0, TestDialogProc);
  SetDlgItemInt(dialog, 101, static_cast<UINT>(-12), TRUE);
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int16_t>(GetDlgItemInt(dialog, 101, &ok, TRUE)), -12);
  EXPECT_TRUE(ok);
  SetDlgItemText(dialog, 101, "12x");
  GetDlgItemInt(dialog, 101, &ok, FALSE);
  EXPECT_FALSE(ok);
  char text[4];
  SetDlgItemText(dialog, 101, "abcdef");
  EXPECT_EQ(GetDlgItemText(dialog, 101, text, sizeof text), 3);
  EXPECT_STREQ(text, "abc");
  CheckRadioButton(dialog, 103, 104, 104);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 103), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 104), 1u);
  CheckDlgButton(dialog, 102, 1);
  EXPECT_EQ(SendDlgItemMessage(dialog, 102, BM_GETCHECK, 0, 0), 1);
  DestroyWindow(dialog);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(Dialogs, ControlsSitAtTheirDialogUnits) {
  HWND dialog = CreateDialog(kInstance, "TESTDLG", 0, TestDialogProc);
  RECT r;
  GetClientRect(dialog, &r);
  EXPECT_EQ(r.right, 320);   // 160 units across, 2 pixels each
  EXPECT_EQ(r.bottom, 140);  // 70 units down, 2 pixels each
  GetClientRect(GetDlgItem(dialog, 101), &r);
  EXPECT_EQ(r.right, 160);
  EXPECT_EQ(r.bottom, 24);
  DestroyWindow(dialog);
}

}  // namespace

namespace {

// A subclass that keeps an edit's selection while it does not have the focus, as the
// client's dialog-message filter does.
WNDPROC edit_procedure = nullptr;
LPARAM saved_selection = 0;
LRESULT KeepSelection(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETFOCUS) SendMessage(edit, EM_SETSEL, 0, saved_selection);
  if (message == WM_KILLFOCUS)
    saved_selection = static_cast<LPARAM>(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0)));
  return CallWindowProc(edit_procedure, edit, message, wparam, lparam);
}

TEST_F(Dialogs, TabbingBackRestoresASelectionKeptBySubclassing) {
  HWND dialog = CreateDialog(kInstance, "TESTDLG", 0, TestDialogProc);
  HWND edit = GetDlgItem(dialog, 101);
  SetDlgItemText(dialog, 101, "keep this part");
  edit_procedure =
      reinterpret_cast<WNDPROC>(SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(KeepSelection)));
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(5, 9));
  auto loop = [dialog](MSG& msg) {
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  };
  hl::PressKey(VK_TAB);
  hl::PressKey(VK_TAB, KEYMOD_SHIFT);
  hl::RunUntilIdle(loop);
  ASSERT_EQ(GetFocus(), edit);
  EXPECT_EQ(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0)), static_cast<uint32_t>(MAKELONG(5, 9)));
  // Without the subclass, tabbing into an edit selects all of it.
  SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(edit_procedure));
  hl::PressKey(VK_TAB);
  hl::PressKey(VK_TAB, KEYMOD_SHIFT);
  hl::RunUntilIdle(loop);
  EXPECT_EQ(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0)),
            static_cast<uint32_t>(MAKELONG(0, 14)));
  DestroyWindow(dialog);
}

TEST_F(Dialogs, QuitEndsAModalLoopAndStaysQueuedForTheProgramsLoop) {
  hl::WhenIdle([] { PostQuitMessage(3); });
  EXPECT_EQ(DialogBox(kInstance, "TESTDLG", 0, TestDialogProc), -1);
  MSG msg;
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.wParam, 3);
}

TEST_F(Dialogs, AModalDialogDisablesItsOwnerAndAClosedSystemMenuCancels) {
  HWND owner = CreateWindow("STATIC", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
  hl::WhenIdle([owner] {
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), Dialog());
    std::string why;
    EXPECT_TRUE(hl::ChooseSystemMenu(Dialog(), "Close", &why)) << why;
  });
  EXPECT_EQ(DialogBox(kInstance, "TESTDLG", owner, TestDialogProc), 4);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  DestroyWindow(owner);
}

TEST_F(Dialogs, ADialogIsCentredOverItsOwner) {
  HWND owner = CreateWindow("STATIC", "Owner", WS_POPUP | WS_VISIBLE, 80, 32, 480, 256, 0, 0, 0, nullptr);
  HWND dialog = CreateDialog(kInstance, "TESTDLG", owner, TestDialogProc);
  RECT outer, box;
  GetWindowRect(owner, &outer);
  GetWindowRect(dialog, &box);
  // Centred to the cell: the two margins differ by less than one cell each way.
  EXPECT_LE(std::abs((box.left - outer.left) - (outer.right - box.right)), 2 * 8);
  EXPECT_LE(std::abs((box.top - outer.top) - (outer.bottom - box.bottom)), 2 * 16);
  DestroyWindow(dialog);
  DestroyWindow(owner);
}

}  // namespace

TEST_F(Dialogs, ADialogOpenedOnASmallScreenIsPlacedAgainWhenTheScreenGrows) {
  platform::headless::HeadlessDisplay display;
  display.SetSize(30, 8);
  platform::user::SetDisplay(&display);
  HWND owner = CreateWindow("STATIC", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 128, 0, 0, 0, nullptr);
  HWND squeezed = CreateDialog(kInstance, "TESTDLG", owner, TestDialogProc);
  HWND moved = CreateDialog(kInstance, "TESTDLG", owner, TestDialogProc);
  RECT box;
  GetWindowRect(squeezed, &box);
  EXPECT_EQ(box.left, 0);  // wider than the screen: at its left edge
  EXPECT_EQ(box.top, 0);
  MoveWindow(moved, 16, 32, box.right - box.left, box.bottom - box.top, TRUE);

  display.SetSize(80, 25);
  platform::user::DeliverResize();
  RECT outer;
  GetWindowRect(owner, &outer);
  EXPECT_EQ(outer.right, 640);  // the owner fills the grown screen
  GetWindowRect(squeezed, &box);
  EXPECT_LE(std::abs((box.left - outer.left) - (outer.right - box.right)), 2 * 8);
  EXPECT_LE(std::abs((box.top - outer.top) - (outer.bottom - box.bottom)), 2 * 16);
  GetWindowRect(moved, &box);
  EXPECT_EQ(box.left, 16) << "a dialog the program moved stays where it put it";
  EXPECT_EQ(box.top, 32);

  DestroyWindow(moved);
  DestroyWindow(squeezed);
  DestroyWindow(owner);
  hl::Install();  // back to the driver's own display
}

// The shell's spine driven through the headless window manager: accelerators, menu states,
// the modeless-dialog table, the About box and the dialog-message filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatcher/dispatcher_link.h"
#include "names/name_table.h"
#include "platform/headless/driver.h"
#include "platform/kernel/profile.h"
#include "print/print_engine.h"
#include "resources/talvo_resources.h"
#include "shell/dialog_events.h"
#include "shell/format.h"
#include "shell/main/menu_commands.h"
#include "shell/main/program_entry.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

// RegisterResources files the resources under this handle, and StartShell and the test edits get
// the same one.
constexpr HINSTANCE kProgram = 1;

std::vector<WORD> routed_commands;
// Set once by SetUpTestSuite, after the shell has started. CommandRecorder forwards to it, so the
// shell still carries out the commands that the tests record.
WNDPROC shell_procedure = nullptr;

// Sits in front of the main window's procedure and notes every command that reaches it.
LRESULT CommandRecorder(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Noted before forwarding, because a command such as Open mailbox runs a modal dialog and
  // returns only once that has ended.
  if (message == WM_COMMAND) routed_commands.push_back(wparam);
  return CallWindowProc(shell_procedure, window, message, wparam, lparam);
}

// Drains the queue through the program's own message step, so that queued keys meet the modeless
// dialogs and the accelerators in the same order as in the running client.
void RunShellLoop() {
  hl::RunUntilIdle([](MSG& message) { ProcessShellMessage(&message); });
}

class ShellTest : public testing::Test {
 protected:
  // The shell starts once for every fixture of this file.
  static void SetUpTestSuite() {
    // FilteredEdit inherits this function and is a suite of its own, so it runs again there. The
    // window left by the first run makes the second one return at once.
    if (main_window != 0) return;
    hl::Install();
    platform::RegisterResources(kProgram, TalvoResources());
    ASSERT_EQ(StartShell(kProgram, SW_SHOWNORMAL), 1);
    // SetWindowLong returns the procedure it replaces, which is the one the recorder must call.
    shell_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLong(main_window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CommandRecorder)));
  }
  void SetUp() override {
    hl::SetWatchdog(10000);
    // Start-up and earlier tests send commands and show boxes too. Clearing both records lets a
    // test compare exact contents, such as the one box expected after About.
    routed_commands.clear();
    hl::ClearShownBoxes();
    // Simulated keys go to the window with the focus, and an earlier test may have left it on a
    // window that is now destroyed.
    SetFocus(main_window);
  }
  void TearDown() override { hl::SetWatchdog(0); }
};

TEST_F(ShellTest, AChangeOfWinIniMakesTheNextPrintJobReadThePrinterAgain) {
  namespace fs = std::filesystem;
  // mkdtemp writes the unique name over the X's in place, so the pattern must be a writable string
  // and not a literal.
  std::string pattern = (fs::temp_directory_path() / "talvo-shell-print-XXXXXX").string();
  fs::path dir = mkdtemp(pattern.data());
  const char* saved = std::getenv("TALVO_WININI");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards `saved`
  // serves only to tell an unset variable from an empty one.
  std::string saved_value = saved == nullptr ? "" : saved;
  setenv("TALVO_WININI", (dir / "WIN.INI").c_str(), 1);
  // Points the printer entry at a new file and then prints a one-line job. Whether that file
  // appears shows if the job read the entry again or used the one already known.
  auto print_to = [&](const char* name) {
    WritePrivateProfileString("windows", "device", ("P,PDF,FILE:" + (dir / name).string()).c_str(),
                              (dir / "WIN.INI").c_str());
    OpenPrintJob("Job", main_window);
    PrintLine(main_window, "x");
    ClosePrintJob(main_window);
  };
  print_to("first.pdf");
  EXPECT_TRUE(fs::exists(dir / "first.pdf"));
  // WIN.INI names kept.pdf by now, but no change has been announced, so the job must not create
  // it.
  print_to("kept.pdf");
  EXPECT_FALSE(fs::exists(dir / "kept.pdf")) << "the entry is read once";
  // Each message has to cause a new read by itself. The message number in the name gives each
  // round its own file, so the first round cannot satisfy the second.
  for (UINT change : {WM_WININICHANGE, WM_DEVMODECHANGE}) {
    std::string name = "after" + std::to_string(change) + ".pdf";
    SendMessage(main_window, change, 0, 0);
    print_to(name.c_str());
    EXPECT_TRUE(fs::exists(dir / name)) << change;
  }
  ReleasePrinter();  // fontconfig's caches, for the leak checker
  // A variable that was unset must be removed again, since setting it to an empty string would
  // leave it defined.
  if (saved == nullptr) {
    unsetenv("TALVO_WININI");
  } else {
    setenv("TALVO_WININI", saved_value.c_str(), 1);
  }
  fs::remove_all(dir);
}

TEST_F(ShellTest, AcceleratorsRouteTheirCommands) {
  struct Case {
    const char* key;
    std::vector<WORD> expected;
  };
  // Enter and Ctrl+V both stand for View, and an accelerator whose menu item is greyed sends no
  // command. The item is therefore enabled for the table and greyed again below.
  EnableMenuItem(GetMenu(main_window), IDM_VIEW, MF_BYCOMMAND | MF_ENABLED);
  // An empty list means that the key must produce no WM_COMMAND at the main window.
  const Case cases[] = {
      {"enter", {IDM_VIEW}},           {"ctrl+v", {IDM_VIEW}},       {"ctrl+m", {IDM_MAILING_LISTS}},
      {"ctrl+l", {}},                  {"ctrl+o", {IDM_OPEN_MAILBOX}}, {"f1", {IDM_HELP_INDEX}},
      {"ctrl+a", {IDM_ADDRESS_BOOK}},  {"ctrl+g", {}},  // Logins... is greyed until the Dispatcher is there
  };
  for (const Case& c : cases) {
    routed_commands.clear();
    // For Open mailbox the Escape has to be arranged before the key is pressed: the dialog runs
    // its own loop inside RunShellLoop, which would not return while the dialog waits.
    std::string why;
    // Open mailbox runs its dialog, which Escape ends.
    if (c.expected == std::vector<WORD>{IDM_OPEN_MAILBOX}) hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });
    ASSERT_TRUE(hl::PressKeyByName(c.key, &why)) << why;
    RunShellLoop();
    EXPECT_EQ(routed_commands, c.expected) << c.key;
    // The address book and the mailing lists open their editors, which only Ok closes.
    for (int editor : {19, 20}) {
      // Rows 19 and 20 are edittheirs and editgroup. Their window is 0 while they are closed, so
      // the cases that open neither pass through here without effect.
      if (modeless_dialogs[editor].window != 0) SendMessage(modeless_dialogs[editor].window, WM_COMMAND, 1660, 0);
    }
    RunShellLoop();
  }
  EnableMenuItem(GetMenu(main_window), IDM_VIEW, MF_BYCOMMAND | MF_GRAYED);
  routed_commands.clear();
  hl::PressKey(VK_RETURN);
  RunShellLoop();
  EXPECT_TRUE(routed_commands.empty()) << "Enter with View greyed";
}

TEST_F(ShellTest, CommandsThatNeedTheDispatcherAreGreyedUntilItAnnouncesItself) {
  // Each path runs from the menu bar down. Create! sits on the bar itself, so its path has a
  // single part.
  const std::vector<std::vector<std::string>> needing = {{"Create!"}, {"Names", "Logins..."}, {"Names", "Open..."}};
  for (const auto& path : needing) EXPECT_TRUE(hl::MenuItemState(main_window, path) & MF_GRAYED) << path.back();
  EXPECT_FALSE(hl::MenuItemState(main_window, {"Mailbox", "Open mailbox..."}) & MF_GRAYED);

  // The flag is set by hand in place of a real Dispatcher. The menu follows it only when
  // UpdateShellMenu runs, both here and when the state is put back for later tests.
  shell_flags |= SHF_CONNECTED;
  UpdateShellMenu(main_window, 0);
  for (const auto& path : needing) EXPECT_FALSE(hl::MenuItemState(main_window, path) & MF_GRAYED) << path.back();
  shell_flags &= static_cast<WORD>(~SHF_CONNECTED);
  UpdateShellMenu(main_window, 0);
}

TEST_F(ShellTest, ChangedPersonalNamesAskBeforeTheSessionEndsAndCancelRefusesIt) {
  // With nothing modified the answer is 1, which lets the session end; 0 refuses it.
  EXPECT_EQ(SendMessage(main_window, WM_QUERYENDSESSION, 0, 0), 1);
  // One table is marked at a time, which proves that each of the three is enough to bring up the
  // question.
  for (NameKind kind : {Logins, PersonalAddressBook, PersonalLists}) {
    name_tables[kind].modified = 1;
    std::string asked;
    // SendMessage does not return until the box is answered, so the title must be read and Escape
    // pressed from inside the box's own loop. Without a box `asked` would stay empty and the title
    // check would fail.
    hl::WhenIdle([&asked] {
      asked = hl::TextOf(GetActiveWindow());
      hl::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(SendMessage(main_window, WM_QUERYENDSESSION, 0, 0), 0) << kind;
    EXPECT_EQ(asked, "Names Changed") << kind;
    name_tables[kind].modified = 0;
  }
  name_tables[PublicAddressBook].modified = 1;  // never saved, so never asked about
  EXPECT_EQ(SendMessage(main_window, WM_QUERYENDSESSION, 0, 0), 1);
  name_tables[PublicAddressBook].modified = 0;
  // Closing with changed names and Cancel keeps the program running.
  name_tables[Logins].modified = 1;
  // WM_CLOSE asks the same question, and after Escape the main window must still exist.
  hl::WhenIdle([] { hl::PressKey(VK_ESCAPE); });
  SendMessage(main_window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(main_window));
  name_tables[Logins].modified = 0;
}

// A Dispatcher that takes every login and names the user SMITH when asked who it is.
LRESULT AcceptingDispatcher(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != DISPATCHER_MESSAGE) return DefWindowProc(window, message, wparam, lparam);
  auto* block = reinterpret_cast<uint8_t*>(lparam);
  // A name that begins with '*' is the question who is logged in; a login with a real name is left
  // untouched. The six bytes are the five letters and the NUL.
  if (wparam == DCMD_LOGIN && block[block::kMailName] == '*') std::memcpy(block + block::kMailName, "SMITH", 6);
  return 0;
}

TEST_F(ShellTest, ALoginChangeEnablesNamesOpenWhichRunsTheOpenDialog) {
  // Holds only if earlier tests have put the connected flag and the menu back, since the main
  // window is shared.
  EXPECT_TRUE(hl::MenuItemState(main_window, {"Names", "Open..."}) & MF_GRAYED);
  WNDCLASS window_class{};
  window_class.lpfnWndProc = AcceptingDispatcher;
  window_class.lpszClassName = "AcceptingDispatcher";
  RegisterClass(&window_class);
  HWND dispatcher = CreateWindow("AcceptingDispatcher", "Dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0,
                                 nullptr);
  // The ready note hands over the Dispatcher's window in the low word of lparam. It goes first, so
  // that the shell has a window to turn to when the login note follows.
  SendMessage(main_window, DISPATCHER_MESSAGE, DNOTE_READY, MAKELPARAM(dispatcher, 0));
  SendMessage(main_window, DISPATCHER_MESSAGE, DNOTE_LOGIN_CHANGED, 0);
  ASSERT_TRUE(IsWindow(main_window));
  EXPECT_FALSE(hl::MenuItemState(main_window, {"Names", "Open..."}) & MF_GRAYED);
  std::string shown;
  hl::WhenIdle([&shown] {
    shown = hl::TextOf(GetActiveWindow());
    hl::PressKey(VK_ESCAPE);
  });
  SendMessage(main_window, WM_COMMAND, IDM_NAMES_OPEN, 0);
  EXPECT_EQ(shown, "Open Name File");
  DestroyWindow(dispatcher);
  // The Dispatcher window is gone, so the connected state is taken back by hand and the items that
  // depend on it are greyed again.
  shell_flags &= static_cast<WORD>(~SHF_CONNECTED);
  UpdateShellMenu(main_window, 0);
}

// Stands in for the procedure of row 11. Messages that translate to no event return FALSE and so
// get the default dialog handling; the cancel command closes the dialog under its own index.
BOOL SearchDialogForTest(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  if (event.kind == DLG_EVENT_COMMAND && event.data == IDCANCEL) CloseModelessDialog(dialog, 11, 11);
  return TRUE;
}

TEST_F(ShellTest, RightClickOpensTheSearchDialogModelessOverADisabledMainWindow) {
  // OpenModelessDialog returns 0 for a row without a procedure, so the right click could open
  // nothing without this line.
  modeless_dialogs[11].procedure = SearchDialogForTest;
  hl::RightClick(main_window);
  RunShellLoop();
  HWND search = modeless_dialogs[11].window;
  ASSERT_NE(search, 0);
  EXPECT_EQ(modeless_dialogs[11].owner, main_window);
  // Row 11 lacks MDF_UNFILTERED, so opening it registers the dialog with the filter and disables
  // its owner.
  EXPECT_FALSE(IsWindowEnabled(main_window));

  // Keys reach the modeless dialog only through the filter, and Escape closes it.
  hl::PressKey(VK_ESCAPE);
  // Escape travels from ProcessShellMessage to the registered dialog, where IsDialogMessage turns
  // it into the IDCANCEL command. SearchDialogForTest then calls CloseModelessDialog, which
  // enables the main window again.
  RunShellLoop();
  EXPECT_FALSE(IsWindow(search));
  EXPECT_TRUE(IsWindowEnabled(main_window));
  modeless_dialogs[11].procedure = nullptr;
}

TEST_F(ShellTest, RightClickOnTheMailboxListOpensTheSearchDialog) {
  modeless_dialogs[11].procedure = SearchDialogForTest;
  // The list needs a size and must be visible, or the point tested below would belong to another
  // window.
  MoveWindow(mail_list_box, 0, 20, 300, 200, TRUE);
  ShowWindow(mail_list_box, SW_SHOW);
  RECT box;
  GetWindowRect(mail_list_box, &box);
  // GetWindowRect and WindowFromPoint both use screen coordinates, so the centre needs no
  // conversion.
  const POINT centre{static_cast<int16_t>((box.left + box.right) / 2), static_cast<int16_t>((box.top + box.bottom) / 2)};
  ASSERT_EQ(WindowFromPoint(centre), mail_list_box);
  hl::RightClick(mail_list_box);
  RunShellLoop();
  HWND search = modeless_dialogs[11].window;
  ASSERT_NE(search, 0);
  hl::PressKey(VK_ESCAPE);
  RunShellLoop();
  EXPECT_FALSE(IsWindow(search));
  modeless_dialogs[11].procedure = nullptr;
}

TEST_F(ShellTest, AboutBoxShowsTheProductAndTheCreditsWithDeleteAndBackspaceHeld) {
  std::string product;
  // Runs while the About box waits in its modal loop. Delete and Backspace must already be held
  // when Enter closes the box, as that combination brings up the credits.
  hl::WhenIdle([&] {
    HWND about = hl::FindTopWindow("About Corvel Talvo");
    product = hl::TextOf(hl::FindControlByText(about, "Corvel Talvo"));
    hl::HoldKey(VK_DELETE, true);
    hl::HoldKey(VK_BACK, true);
    hl::PressKey(VK_RETURN);
  });
  std::string why;
  ASSERT_TRUE(hl::ChooseMenu(main_window, {"Help", "About..."}, &why)) << why;
  RunShellLoop();
  // Held keys stay down until released and would otherwise carry over into later tests.
  hl::HoldKey(VK_DELETE, false);
  hl::HoldKey(VK_BACK, false);
  EXPECT_EQ(product, "Corvel Talvo");
  ASSERT_EQ(hl::ShownBoxes().size(), 1u);  // the credits
  EXPECT_EQ(hl::FindTopWindow("About Corvel Talvo"), 0);
}

// Adds edit controls to the running shell. MakeEdit remembers each one, so that TearDown can free
// its filter slot and destroy it even when a test stops early at an ASSERT.
class FilteredEdit : public ShellTest {
 protected:
  HWND MakeEdit(const char* text) {
    HWND edit = CreateWindow("EDIT", text, WS_CHILD | WS_VISIBLE, 0, 0, 200, 16, main_window, 0, kProgram, nullptr);
    edits_.push_back(edit);
    return edit;
  }
  void TearDown() override {
    for (HWND edit : edits_) {
      // Unregistering comes before destroying, so the edit gets its own procedure back while it
      // still exists. For an edit that was never registered the call just returns 0.
      UnregisterFilteredWindow(edit, filter_registry);
      DestroyWindow(edit);
    }
    ShellTest::TearDown();
  }
  std::vector<HWND> edits_;
};

TEST_F(FilteredEdit, ReadOnlyEditSwallowsTypingButPassesNavigation) {
  HWND edit = MakeEdit("hello");
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = edit;
  slot.read_only = 1;
  ASSERT_EQ(RegisterFilteredWindow(&slot, filter_registry), 1);
  SetFocus(edit);
  // The caret starts before the "h", where a Delete that got through would change the text and a
  // working End has somewhere to go.
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0));
  hl::TypeText("abc");
  // The codes 46, 8, 45 and 13 all fall outside the set in ReadOnlyKeyPasses, so FILTERPROC drops
  // them on key down.
  for (WORD key : {VK_DELETE, VK_BACK, VK_INSERT, VK_RETURN}) hl::PressKey(key);
  RunShellLoop();
  EXPECT_EQ(hl::TextOf(edit), "hello");

  hl::PressKey(VK_END);
  RunShellLoop();
  // End is key 35, within the 32 to 42 that pass. The low word of EM_GETSEL is the start of the
  // selection, now 5, the length of "hello".
  EXPECT_EQ(LOWORD(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0))), 5);
}

TEST_F(FilteredEdit, KeptSelectionComesBackWithTheFocus) {
  HWND edit = MakeEdit("selection kept");
  HWND other = MakeEdit("other");
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = edit;
  slot.keep_selection = 1;
  ASSERT_EQ(RegisterFilteredWindow(&slot, filter_registry), 1);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(2, 6));
  // Moving the focus away makes FILTERPROC save the selection, start 2 in the low word and end 6
  // in the high word. Moving it back sends that value with EM_SETSEL.
  SetFocus(other);
  SetFocus(edit);
  EXPECT_EQ(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0)), static_cast<uint32_t>(MAKELONG(2, 6)));
}

TEST_F(FilteredEdit, TheSeventeenthRegistrationIsRefusedAndLeavesTheWindowAlone) {
  // Fills all 16 slots, which works only if earlier tests and dialogs have given theirs back. The
  // registry copies each description, so the local `slot` may go out of scope.
  for (int i = 0; i < kFilterSlots; ++i) {
    FilterSlot slot;
    ClearFilterSlot(&slot);
    slot.window = MakeEdit("x");
    ASSERT_EQ(RegisterFilteredWindow(&slot, filter_registry), 1) << i;
  }
  HWND extra = MakeEdit("extra");
  // Read before the attempt, to show that a refused registration never replaced the window's
  // procedure.
  const LONG_PTR own = GetWindowLong(extra, GWL_WNDPROC);
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = extra;
  EXPECT_EQ(RegisterFilteredWindow(&slot, filter_registry), 0);
  EXPECT_EQ(GetWindowLong(extra, GWL_WNDPROC), own);
  EXPECT_EQ(UnregisterFilteredWindow(extra, filter_registry), 0);
}

TEST(DialogEvents, MessagesTranslateToEventsOrAreLeftAlone) {
  // The first three fields go in and the rest are expected back. For WM_COMMAND the high word of
  // lparam is the notification: 0 and 2 become events with that number as detail, while 3, 0x100
  // and 0x300 are left alone.
  struct Case {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    BOOL handled;
    WORD kind, data;
    DWORD detail;
  };
  const Case cases[] = {
      {WM_INITDIALOG, 0, 0, TRUE, DLG_EVENT_INIT, 0, 0},
      {WM_COMMAND, 2600, MAKELPARAM(5, 2), TRUE, DLG_EVENT_COMMAND, 2600, 2},  // double click
      {WM_COMMAND, 1, MAKELPARAM(5, 0), TRUE, DLG_EVENT_COMMAND, 1, 0},
      {WM_COMMAND, 2610, MAKELPARAM(5, 0x300), FALSE, 0, 0, 0},  // edit change
      {WM_COMMAND, 2610, MAKELPARAM(5, 0x100), FALSE, 0, 0, 0},
      {WM_COMMAND, 2600, MAKELPARAM(5, 3), FALSE, 0, 0, 0},
      {WM_SYSCOMMAND, 0xF060, 0, TRUE, DLG_EVENT_SYSCOMMAND, 0xF060, 0},
      {WM_DIALOG_CLOSED, 77, 13, TRUE, DLG_EVENT_CLOSED, 13, 0},
      {WM_PAINT, 0, 0, FALSE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DialogEvent event;
    // 42 is a made-up window handle. It must come back from CurrentDialog after each message,
    // whether or not the message became an event.
    EXPECT_EQ(TranslateDialogEvent(42, c.message, c.wparam, c.lparam, &event), c.handled) << c.message;
    EXPECT_EQ(event.kind, c.kind) << c.message;
    EXPECT_EQ(event.data, c.data) << c.message;
    EXPECT_EQ(event.detail, c.detail) << c.message;
    EXPECT_EQ(CurrentDialog(), 42);
  }
}

TEST(FormatKilobytes, RoundsUpToWholeKilobytes) {
  // 1025 bytes need a second kilobyte. The last case is the largest 32-bit value: adding 1023 to
  // it before dividing would wrap round to 1022 and give 0k instead of 4194304k.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "0k"}, {1, "1k"}, {1024, "1k"}, {1025, "2k"}, {0xFFFFFFFFu, "4194304k"}};
  for (const auto& [bytes, text] : cases) {
    char out[12];
    FormatKilobytes(bytes, out);
    EXPECT_STREQ(out, text) << bytes;
  }
}

}  // namespace

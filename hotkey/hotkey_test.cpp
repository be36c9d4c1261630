// The hot-key setup with the real KEYWATCH.EXE, loaded by file name from a DOS drive into this
// process, which is the client: its main window gets the hot-key command. The keys of the
// dialog's recordings are this task's own; a hot key pressed "elsewhere" is pressed by another
// task of the same desktop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "hotkey/hotkey_dialog.h"
#include "hotkey/hotkey_setup.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/user/desktop_session.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "resources/talvo_resources.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "shell/testing/recording_shell.h"

namespace {

namespace fs = std::filesystem;
namespace hl = platform::headless;

constexpr HINSTANCE kProgram = 1;
constexpr WORD kCtrl = VK_CONTROL, kAlt = VK_MENU, kShift = VK_SHIFT;
constexpr int kKeyCountWord = 4;  // the library's key count, after the four slots
constexpr int kRecordingWord = 5;

using Slots = std::vector<WORD>;

int hot_key_commands = 0;
bool keys_pressed = false;  // another task has pressed its keys
constexpr UINT kKeysPressed = WM_USER + 1;

LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && wparam == 1000 && lparam == 0) {
    ++hot_key_commands;
    return 0;
  }
  if (message == kKeysPressed) {
    keys_pressed = true;
    return 1;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

// The client's loop: the registered dialogs first, as the program's loop offers them.
void Loop(MSG& message) {
  if (FilterDialogMessage(filter_registry, &message)) return;
  TranslateMessage(&message);
  DispatchMessage(&message);
}

// A key event: a press, or a release.
struct Key {
  WORD key;
  bool down = true;
};
Key Up(WORD key) { return Key{key, false}; }

class HotKeySetup : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // no X key source
    unsetenv("DUMMY");
    ASSERT_EQ(platform::user::JoinDesktopSession({(drives_.base() / "desktop").string()}), DESKTOP_OK);
    hl::Install();
    hl::SetWatchdog(60000);
    recording_shell::Reset();
    platform::RegisterResources(kProgram, TalvoResources());
    instance = kProgram;
    InitMessageFilter(filter_registry, kFilterSlots);
    WNDCLASS wc{};
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = "HotKeyClient";
    RegisterClass(&wc);
    main_window = CreateWindow("HotKeyClient", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, 0, 0, 0, nullptr);
    ASSERT_NE(main_window, 0);
    ShowWindow(main_window, SW_SHOW);
    SetFocus(main_window);
    hot_key_commands = 0;
    previous_reader_ = InstallHotKeySettingReader(ApplyHotKeySetting);
    std::snprintf(settings_path, sizeof settings_path, "C:\\MAIL.INI");
    WriteMailIni("");
  }
  void TearDown() override {
    if (hotkey_dialog != 0) DestroyWindow(hotkey_dialog);
    hotkey_dialog = 0;
    for (WORD key : {kCtrl, kAlt, kShift}) hl::HoldKey(key, false);
    UnloadHotKeyLibrary();
    InstallHotKeySettingReader(previous_reader_);
    settings_path[0] = '\0';
    DestroyWindow(main_window);
    main_window = 0;
    hl::RunUntilIdle();
    hl::SetWatchdog(0);
    platform::user::LeaveDesktopSession();
  }

  void PutLibrary(const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(KEYWATCH_LIBRARY, where, fs::copy_options::overwrite_existing);
    fs::permissions(where, fs::perms(0755));
  }
  void LoadLibrary() {
    PutLibrary(drives_.c() / "KEYWATCH.EXE");
    ASSERT_EQ(LoadHotKeyLibrary(), 1);
  }

  void WriteMailIni(const std::string& lines) { drives_.MakeFile("MAIL.INI", lines); }
  std::string MailIni() {
    std::ifstream in(drives_.c() / "MAIL.INI", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Reads TRANSMIT as the settings reader does at every load.
  void ReadTransmit(const std::string& value) {
    WriteMailIni("TRANSMIT=" + value + "\r\n");
    ASSERT_EQ(ReadSettingsFile(settings_path), 0);
  }

  // The four slots and the key count as the library holds them.
  Slots LibrarySlots() {
    Slots slots;
    for (int i = 0; i < 4; ++i) slots.push_back(HotKeySlot(i));
    return slots;
  }
  WORD LibraryCount() { return ReadSharedWord(&hotkey_keys[kKeyCountWord]); }

  HWND Dialog() { return hotkey_dialog; }
  HWND Control(int id) { return GetDlgItem(hotkey_dialog, id); }
  std::string Shown() { return hl::TextOf(Control(IDC_HOTKEY_TEXT)); }
  void Click(int id) {
    hl::Click(Control(id));
    hl::RunUntilIdle(Loop);
  }
  void Open() {
    OpenHotKeyDialog();
    hl::RunUntilIdle(Loop);
    ASSERT_NE(Dialog(), 0);
  }
  // Keys of this task, pressed one at a time, so their order is kept.
  void Press(const std::vector<Key>& keys) {
    for (const Key& k : keys) platform::user::DeliverKey(k.key, 0, 0, k.down);
    hl::RunUntilIdle(Loop);
  }
  void ReleaseAll() { Press({Up(kCtrl), Up(kAlt), Up(kShift)}); }

  // Keys pressed in another task (key_task_main), one at a time; it tells the client once
  // they are pressed, after whatever its hooks posted. The hot-key commands they gave.
  int CommandsFromAnotherTask(const std::vector<Key>& keys = {{kCtrl}, {kAlt}, {'T'}, Up('T'), Up(kAlt), Up(kCtrl)}) {
    std::string arguments = std::to_string(main_window);
    for (const Key& k : keys) arguments += (k.down ? " +" : " -") + std::to_string(k.key);
    const int before = hot_key_commands;
    keys_pressed = false;
    const pid_t child = fork();
    if (child == 0) {
      setenv("TALVO_DESKTOP", (drives_.base() / "desktop").c_str(), 1);
      execl(KEY_TASK, KEY_TASK, arguments.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_TRUE(hl::RunUntil([] { return keys_pressed; }, 30000, Loop));
    hl::RunUntilIdle(Loop);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    return hot_key_commands - before;
  }

  platform::dos::ScratchDrives drives_;
  HotKeySettingReader previous_reader_ = nullptr;
};

TEST_F(HotKeySetup, TheLibraryIsFoundInDummysFolderTheRootOrNotAtAll) {
  // Not found: the box, and no start.
  EXPECT_EQ(LoadHotKeyLibrary(), 0);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-12013});
  EXPECT_EQ(hotkey_library, 0);

  // A file of that name that is no library, or a library without the entries: no box.
  recording_shell::Reset();
  drives_.MakeFile("KEYWATCH.EXE", "MZ not an ELF object");
  fs::permissions(drives_.c() / "KEYWATCH.EXE", fs::perms(0755));
  EXPECT_EQ(LoadHotKeyLibrary(), 0);
  fs::copy_file(OTHER_LIBRARY, drives_.c() / "KEYWATCH.EXE", fs::copy_options::overwrite_existing);
  EXPECT_EQ(LoadHotKeyLibrary(), 0);
  EXPECT_TRUE(recording_shell::ReportedCodes().empty());
  EXPECT_EQ(hotkey_library, 0);
  EXPECT_EQ(hotkey_keys, nullptr);

  // The folder DUMMY names comes before the root of the current drive.
  PutLibrary(drives_.c() / "KEYS" / "KEYWATCH.EXE");
  setenv("DUMMY", "C:\\KEYS", 1);
  ASSERT_EQ(LoadHotKeyLibrary(), 1);
  EXPECT_EQ(platform::kernel::LibraryPath(hotkey_library), (drives_.c() / "KEYS" / "KEYWATCH.EXE").string());
  UnloadHotKeyLibrary();
  EXPECT_EQ(hotkey_library, 0);
  unsetenv("DUMMY");

  PutLibrary(drives_.c() / "KEYWATCH.EXE");
  ASSERT_EQ(LoadHotKeyLibrary(), 1);
  EXPECT_NE(hotkey_keys, nullptr);
  EXPECT_EQ(LibrarySlots(), (Slots{0, 0, 0, 0}));
}

struct SettingCase {
  const char* value;
  Slots slots;
  WORD count;
  const char* text;  // HotKeyText afterwards
};

TEST_F(HotKeySetup, TransmitPutsTheNamedKeysIntoTheLibrary) {
  LoadLibrary();
  const SettingCase cases[] = {
      {"Ctrl-Alt-T", {17, 18, 84, 0}, 2, "Ctrl-Alt-T"},
      {"F5", {116, 0, 0, 0}, 0, "F5"},  // a hot key the dialog would not take
      {"alt-ctrl-t", {18, 17, 84, 0}, 2, "Alt-Ctrl-T"},
      {"Ctrl-Shift-Alt-L. bracket", {17, 16, 18, 219}, 3, "Ctrl-Shift-Alt-L. bracket"},
      {"Ctrl-Num0", {17, 96, 0, 0}, 1, "Ctrl-Num0"},
      // No hot key from a text that is not one.
      {"Ctrl-Alt-Enter", {0, 0, 0, 0}, 0, ""},                 // Enter has no name
      {"Ctrl-Alt-Shift-Ctrl-T", {0, 0, 0, 0}, 0, ""},          // five names
      {"Ctrl-Backspacexxxxx", {0, 0, 0, 0}, 0, ""},            // a name over 13 characters
      {"Ctrl-", {0, 0, 0, 0}, 0, ""},                          // an empty name
      {"-", {0, 0, 0, 0}, 0, ""},
  };
  for (const SettingCase& c : cases) {
    ReadTransmit("F9");  // a hot key before, which each case replaces
    ASSERT_EQ(LibrarySlots(), (Slots{120, 0, 0, 0}));
    ReadTransmit(c.value);
    EXPECT_EQ(LibrarySlots(), c.slots) << c.value;
    EXPECT_EQ(LibraryCount(), c.count) << c.value;
    EXPECT_EQ(hotkey_count, c.count) << c.value;
    if (c.slots[0] != 0) {
      EXPECT_STREQ(HotKeyText(), c.text) << c.value;
    }
  }
  // An empty value changes nothing.
  ReadTransmit("Ctrl-Alt-T");
  ReadTransmit("");
  EXPECT_EQ(LibrarySlots(), (Slots{17, 18, 84, 0}));
  EXPECT_EQ(LibraryCount(), 2);
}

TEST_F(HotKeySetup, TheHotKeyFromTransmitFiresInAnotherTaskOnly) {
  LoadLibrary();
  ReadTransmit("Ctrl-Alt-T");
  EXPECT_EQ(CommandsFromAnotherTask(), 1);
  // In the client itself nothing happens.
  Press({{kCtrl}, {kAlt}, {'T'}});
  ReleaseAll();
  EXPECT_EQ(hot_key_commands, 1);
}

TEST_F(HotKeySetup, NoneDefinedAndOkStoresAnEmptyTransmit) {
  LoadLibrary();
  WriteMailIni("TRANSMIT=Ctrl-Alt-T\r\nMAILBOXPATH=C:\\MAIL\r\n");  // read by an earlier user
  Open();
  EXPECT_EQ(Shown(), "None defined.");
  EXPECT_FALSE(IsWindowEnabled(main_window));
  EXPECT_EQ(GetFocus(), Control(IDC_HOTKEY_CHOOSE));
  Click(IDOK);
  EXPECT_EQ(Dialog(), 0);
  EXPECT_TRUE(IsWindowEnabled(main_window));
  EXPECT_EQ(MailIni(), "TRANSMIT=\r\nMAILBOXPATH=C:\\MAIL\r\n");
}

TEST_F(HotKeySetup, ChooseRecordsTheKeysFinishShowsThemOkStoresThem) {
  LoadLibrary();
  ReadTransmit("F5");
  Open();
  EXPECT_EQ(Shown(), "F5");
  Click(IDC_HOTKEY_CHOOSE);
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_HOTKEY_CHOOSE)));
  EXPECT_FALSE(IsWindowEnabled(Control(IDOK)));
  EXPECT_EQ(GetFocus(), Control(IDC_HOTKEY_FINISH));
  EXPECT_EQ(LibrarySlots(), (Slots{0, 0, 0, 0}));
  // Alt+F is the dialog's own Finish, but the recording takes it.
  Press({{kAlt}, {'F'}});
  EXPECT_FALSE(IsWindowEnabled(Control(IDC_HOTKEY_CHOOSE)));
  EXPECT_EQ(Shown(), "F5");
  ReleaseAll();
  Click(IDC_HOTKEY_FINISH);
  EXPECT_EQ(Shown(), "Alt-F");
  Click(IDC_HOTKEY_CHOOSE);  // once more, in another order
  Press({{kAlt}, {kCtrl}, {'T'}});
  ReleaseAll();
  Click(IDC_HOTKEY_FINISH);
  EXPECT_TRUE(recording_shell::ReportedCodes().empty());
  EXPECT_EQ(Shown(), "Alt-Ctrl-T");
  EXPECT_TRUE(IsWindowEnabled(Control(IDC_HOTKEY_CHOOSE)));
  EXPECT_EQ(GetFocus(), Control(IDOK));
  EXPECT_EQ(LibrarySlots(), (Slots{18, 17, 84, 0}));
  EXPECT_EQ(LibraryCount(), 2);
  Press({{VK_RETURN}, Up(VK_RETURN)});  // Ok has the focus
  EXPECT_EQ(Dialog(), 0);
  EXPECT_EQ(MailIni(), "TRANSMIT=Alt-Ctrl-T\r\n");
  EXPECT_TRUE(IsWindowEnabled(main_window));

  // The stored text brings the same hot key back.
  const std::string stored = MailIni();
  ReadTransmit("F5");
  WriteMailIni(stored);
  ASSERT_EQ(ReadSettingsFile(settings_path), 0);
  EXPECT_EQ(LibrarySlots(), (Slots{18, 17, 84, 0}));
  EXPECT_EQ(LibraryCount(), 2);
}

struct BadSequence {
  const char* what;
  std::vector<Key> keys;
};

TEST_F(HotKeySetup, ABadSequenceIsRefusedAndTheOldHotKeyFiresAgain) {
  LoadLibrary();
  ReadTransmit("Ctrl-Alt-T");
  const BadSequence cases[] = {
      {"Shift, X", {{kShift}, {'X'}}},
      {"Alt, Space", {{kAlt}, {VK_SPACE}}},
      {"F5 alone", {{VK_F5}}},
      {"Tab", {{kCtrl}, {VK_TAB}}},
      {"no final key", {{kCtrl}, {kAlt}}},
      {"a final key with no name", {{kCtrl}, {VK_RETURN}}},
  };
  Open();
  for (const BadSequence& c : cases) {
    recording_shell::Reset();
    Click(IDC_HOTKEY_CHOOSE);
    Press(c.keys);
    ReleaseAll();
    Click(IDC_HOTKEY_FINISH);
    EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-12004}) << c.what;
    EXPECT_EQ(Shown(), "Ctrl-Alt-T") << c.what;
    EXPECT_EQ(LibrarySlots(), (Slots{17, 18, 84, 0})) << c.what;
    EXPECT_EQ(LibraryCount(), 2) << c.what;
    EXPECT_EQ(GetFocus(), Control(IDOK)) << c.what;
  }
  EXPECT_EQ(CommandsFromAnotherTask(), 1);
}

TEST_F(HotKeySetup, WithNoHotKeyBeforeABadSequenceLeavesNone) {
  LoadLibrary();
  // A hot key that an earlier opening saved must not come back.
  ReadTransmit("Ctrl-Alt-T");
  Open();
  Click(IDCANCEL);
  ReadTransmit("Nokey");
  Open();
  Click(IDC_HOTKEY_CHOOSE);
  Press({{kShift}, {'X'}});
  ReleaseAll();
  Click(IDC_HOTKEY_FINISH);
  EXPECT_EQ(recording_shell::ReportedCodes(), std::vector<int>{-12004});
  EXPECT_EQ(Shown(), "None defined.");
  EXPECT_EQ(LibrarySlots(), (Slots{0, 0, 0, 0}));
  Click(IDCANCEL);
  EXPECT_EQ(LibrarySlots(), (Slots{0, 0, 0, 0}));
  EXPECT_EQ(CommandsFromAnotherTask(), 0);
}

TEST_F(HotKeySetup, CancelAfterANewHotKeyKeepsTheOldOne) {
  LoadLibrary();
  ReadTransmit("Ctrl-Shift-A");
  Open();
  Click(IDC_HOTKEY_CHOOSE);
  Press({{kCtrl}, {kAlt}, {'T'}});
  ReleaseAll();
  Click(IDC_HOTKEY_FINISH);
  EXPECT_EQ(Shown(), "Ctrl-Alt-T");
  Press({{VK_ESCAPE}, Up(VK_ESCAPE)});
  EXPECT_EQ(Dialog(), 0);
  EXPECT_TRUE(IsWindowEnabled(main_window));
  EXPECT_EQ(LibrarySlots(), (Slots{17, 16, 65, 0}));
  EXPECT_EQ(LibraryCount(), 2);
  EXPECT_EQ(MailIni(), "TRANSMIT=Ctrl-Shift-A\r\n");
  EXPECT_EQ(CommandsFromAnotherTask(), 0);  // the testbed presses Ctrl+Alt+T

  // Cancel while a recording runs ends the recording.
  Open();
  Click(IDC_HOTKEY_CHOOSE);
  ASSERT_EQ(ReadSharedWord(&hotkey_keys[kRecordingWord]), 1);
  Click(IDCANCEL);
  EXPECT_EQ(Dialog(), 0);
  EXPECT_EQ(ReadSharedWord(&hotkey_keys[kRecordingWord]), 0);
  EXPECT_EQ(LibrarySlots(), (Slots{17, 16, 65, 0}));
  EXPECT_EQ(LibraryCount(), 2);
}

}  // namespace

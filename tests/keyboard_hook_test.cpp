// Desktop-wide keyboard hooks with real tasks: a task program (hook_task_main) loads the test
// library KEYWATCH.EXE (hook_library.cpp) from a DOS drive and installs its hook; the test
// process is another task of the same desktop whose headless driver and terminal input press
// keys. The library logs each key it sees into a shared area, with the task it ran in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/hook_table.h"
#include "platform/dos/load_library.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/tui/event_mapping.h"
#include "platform/user/desktop_session.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "tests/child_task.h"
#include "tests/hook_library.h"
#include "tests/hook_task.h"

namespace {

namespace fs = std::filesystem;
using hook_library::Seen;

struct Inbox {
  HWND task_window = 0;
  std::vector<WPARAM> keys_down;  // WM_KEYDOWN and WM_SYSKEYDOWN reaching the test's window
  int menus_opened = 0;           // WM_INITMENU
};
Inbox inbox;

LRESULT TestProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case hook_task::kReady:
      inbox.task_window = static_cast<HWND>(wparam);
      return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      inbox.keys_down.push_back(wparam);
      return 0;
    case WM_INITMENU:
      ++inbox.menus_opened;
      break;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

using child_task::ProgramBeside;
using child_task::Watchdog;

class KeyboardHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(HOOK_LIBRARY, library_);
    fs::permissions(library_, fs::perms(0755));
    desktop_ = (drives_.base() / "desktop").string();
    ASSERT_EQ(platform::user::JoinDesktopSession({desktop_}), DESKTOP_OK);
    platform::headless::Install();
    inbox = Inbox{};
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = "HookTest";
    RegisterClass(&wc);
    HMENU bar = CreatePopupMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 100, "&Item");
    AppendMenu(bar, MF_POPUP, popup, "&Test");
    window_ = CreateWindow("HookTest", "Hooks", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, bar, 0, nullptr);
    ASSERT_NE(window_, 0);
    ShowWindow(window_, SW_SHOW);
    SetActiveWindow(window_);
    SetFocus(window_);
    area_ = reinterpret_cast<WORD*>(GetSharedData(hook_library::kArea, hook_library::kAreaSize));
    ASSERT_NE(area_, nullptr);
    watchdog_ = std::make_unique<Watchdog>(&task_);
  }
  void TearDown() override {
    if (task_ > 0) {
      kill(task_, SIGKILL);
      waitpid(task_, nullptr, 0);
    }
    platform::headless::RunUntilIdle();  // no key is left for the next test
    watchdog_.reset();
    DestroyWindow(window_);
    platform::user::LeaveDesktopSession();
  }

  // Starts the task program on `dos_path`; true once it has said its window.
  bool StartTask(const std::string& dos_path, const char* library_path = nullptr) {
    setenv("TALVO_DESKTOP", desktop_.c_str(), 1);
    const std::string program = ProgramBeside("hook_task");
    const std::string arguments = std::to_string(window_) + " " + dos_path;
    task_ = fork();
    if (task_ == 0) {
      if (library_path != nullptr) setenv("LD_LIBRARY_PATH", library_path, 1);
      execl(program.c_str(), program.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return platform::headless::RunUntil([] { return inbox.task_window != 0; }, 10000);
  }

  void KillTask() {
    kill(task_, SIGKILL);
    waitpid(task_, nullptr, 0);
    task_ = 0;
  }

  // Installs the library's hook in this task, as the task program does in its own.
  void InstallHookHere() {
    HINSTANCE library = LoadLibrary("C:\\KEYWATCH.EXE");
    ASSERT_GE(library, 32);
    auto install = reinterpret_cast<DWORD (*)()>(GetProcAddress(library, "INSTALLHOOK"));
    ASSERT_NE(install, nullptr);
    install();
  }

  void Press(WORD key, WORD modifiers = 0) {
    platform::headless::PressKey(key, modifiers);
    platform::headless::RunUntilIdle();
  }

  std::vector<Seen> Log() const {
    std::vector<Seen> seen;
    for (int i = 0; i < ReadSharedWord(&area_[hook_library::kCount]); ++i) {
      const WORD* entry = &area_[hook_library::kLog + 4 * i];
      seen.push_back(Seen{entry[0], entry[1], entry[2] | (DWORD{entry[3]} << 16)});
    }
    return seen;
  }
  WORD Word(int index) const { return ReadSharedWord(&area_[index]); }
  void SetWord(int index, WORD value) { WriteSharedWord(&area_[index], value); }

  std::vector<platform::desktop::HookRecord> Recorded() {
    std::vector<platform::desktop::HookRecord> chain;
    platform::desktop::HookTable(desktop_).Chain(WH_KEYBOARD, &chain);
    return chain;
  }

  platform::dos::ScratchDrives drives_;
  fs::path library_ = drives_.c() / "KEYWATCH.EXE";
  std::string desktop_;
  HWND window_ = 0;
  WORD* area_ = nullptr;
  pid_t task_ = 0;
  std::unique_ptr<Watchdog> watchdog_;
};

TEST_F(KeyboardHooks, AHookOfOneTaskRunsInAnotherWhereItsResultDecidesTheKey) {
  ASSERT_TRUE(StartTask("C:\\KEYWATCH.EXE"));
  const WORD task_a = static_cast<WORD>(SendMessage(inbox.task_window, hook_task::kTaskHandle, 0, 0));
  ASSERT_NE(task_a, 0);
  EXPECT_NE(task_a, GetCurrentTask());
  std::vector<platform::desktop::HookRecord> recorded = Recorded();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].task, task_a);  // the same handle as the task itself gives
  EXPECT_EQ(recorded[0].export_name, "SEEKEY");

  SetWord(hook_library::kSwallow, 1);
  Press('A');
  EXPECT_TRUE(inbox.keys_down.empty());
  SetWord(hook_library::kSwallow, 0);
  Press('B');
  EXPECT_EQ(inbox.keys_down, std::vector<WPARAM>{'B'});

  std::vector<Seen> log = Log();
  ASSERT_EQ(log.size(), 4u);  // two presses and their releases, all in this task
  for (const Seen& seen : log) EXPECT_EQ(seen.task, GetCurrentTask());
  EXPECT_EQ(log[0].key, 'A');
  EXPECT_EQ(log[2].key, 'B');
  // Loaded by the task that installed it and once here, however many keys were read.
  EXPECT_EQ(Word(hook_library::kLoads), 2);

  // Installing the replaced hook again removes it: keys no longer reach it.
  EXPECT_EQ(SendMessage(inbox.task_window, hook_task::kRemoveHook, 0, 0), 0);
  EXPECT_TRUE(Recorded().empty());
  Press('C');
  EXPECT_EQ(Log().size(), 4u);
  EXPECT_EQ(inbox.keys_down.back(), 'C');
}

TEST_F(KeyboardHooks, AfterTheInstallingTaskIsKilledKeysPassAndNothingIsLoaded) {
  ASSERT_TRUE(StartTask("C:\\KEYWATCH.EXE"));
  ASSERT_EQ(Recorded().size(), 1u);
  KillTask();
  SetWord(hook_library::kSwallow, 1);
  Press('A');
  Press('B');
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{'A', 'B'}));
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Word(hook_library::kLoads), 1);  // the killed task's load only
  EXPECT_TRUE(Recorded().empty());           // dropped
}

TEST_F(KeyboardHooks, KeyDataOfAPressARepeatAndARelease) {
  InstallHookHere();
  platform::user::DeliverKey('A', 'a', 0, true);
  platform::user::DeliverKey('A', 'a', 0, true);
  platform::user::DeliverKey('A', 'a', 0, false);
  platform::user::DeliverKey(VK_F5, 0, 0, true);
  std::vector<Seen> log = Log();
  const DWORD expected[] = {0x001E0001, 0x401E0001, 0xC01E0001, 0x003F0001};
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].data, expected[i]) << "key " << i;
}

TEST_F(KeyboardHooks, TheTerminalsCtrlAltTReachesTheChainAsSixKeysAndOpensNoMenu) {
  InstallHookHere();
  platform::tui::KeyEvent key;
  key.virtual_key = 'T';
  key.character = 0x14;
  key.ctrl = true;
  key.alt = true;
  platform::tui::DeliverTerminalEvent(key);
  platform::headless::RunUntilIdle();
  std::vector<Seen> log = Log();
  ASSERT_EQ(log.size(), 6u);
  const WORD keys[] = {17, 18, 84, 84, 18, 17};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(log[i].key, keys[i]) << i;
    EXPECT_EQ((log[i].data >> 31) != 0, i >= 3) << i;  // presses, then releases
    EXPECT_NE(log[i].data & 0xFFFF, 0u) << i;
  }
  EXPECT_EQ(inbox.keys_down, std::vector<WPARAM>{'T'});
  EXPECT_EQ(inbox.menus_opened, 0);
}

TEST_F(KeyboardHooks, LoadLibraryLoadsTheFileItsDosPathNames) {
  // Another build of the library lies beside the task program and in its library path.
  const fs::path decoys = drives_.base() / "lib";
  fs::create_directories(decoys);
  fs::copy_file(HOOK_LIBRARY_DECOY, decoys / "KEYWATCH.EXE");
  ASSERT_TRUE(StartTask("KEYWATCH.EXE", decoys.c_str()));
  // The bare name is the file in the current directory, C:\ (mark 1), and so is its hook.
  EXPECT_EQ(SendMessage(inbox.task_window, hook_task::kMark, 0, 0), 1);
  std::vector<platform::desktop::HookRecord> recorded = Recorded();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].library, library_.string());
}

TEST_F(KeyboardHooks, DefHookProcCallsTheHookInstalledBeforeTheCallers) {
  HINSTANCE library = LoadLibrary("C:\\KEYWATCH.EXE");
  ASSERT_GE(library, 32);
  auto install = reinterpret_cast<DWORD (*)()>(GetProcAddress(library, "INSTALLHOOK"));
  EXPECT_EQ(install(), 0u);
  HHOOK first = install();  // the second install replaces the first
  ASSERT_NE(first, 0u);
  SetWord(hook_library::kSwallow, 1);
  EXPECT_EQ(DefHookProc(HC_ACTION, 'Q', 0x00100001, &first), 1);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].key, 'Q');
  HHOOK none = 0;
  EXPECT_EQ(DefHookProc(HC_ACTION, 'Q', 0x00100001, &none), 0);
  // Installing the first again removes the second; a hook of another type is refused.
  EXPECT_EQ(SetWindowsHook(WH_KEYBOARD, first), first);
  ASSERT_EQ(Recorded().size(), 1u);
  EXPECT_EQ(Recorded()[0].id, first);
  EXPECT_EQ(SetWindowsHook(WH_KEYBOARD + 1, reinterpret_cast<HOOKPROC>(GetProcAddress(library, "SEEKEY"))),
            0u);
  EXPECT_EQ(Recorded().size(), 1u);
}

LRESULT NotInALibrary(int, WPARAM, LPARAM) { return 1; }

TEST_F(KeyboardHooks, LibrariesAndHooksThatAreRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool loads;
  };
  const Case cases[] = {
      {"writable by others", 0757, false},
      {"writable by the group", 0775, false},
      {"the owner's alone", 0755, true},
  };
  for (const Case& c : cases) {
    fs::permissions(library_, fs::perms(c.mode));
    HINSTANCE library = LoadLibrary("C:\\KEYWATCH.EXE");
    EXPECT_EQ(library >= 32, c.loads) << c.what;
    if (library >= 32) FreeLibrary(library);
  }
  fs::create_symlink(library_, drives_.c() / "LINKED.EXE");
  EXPECT_EQ(LoadLibrary("C:\\LINKED.EXE"), platform::kernel::LIBRARY_E_ACCESS);
  EXPECT_EQ(LoadLibrary("C:\\MISSING.EXE"), platform::kernel::LIBRARY_E_NOT_FOUND);
  drives_.MakeFile("TEXT.EXE", "not a library");
  chmod((drives_.c() / "TEXT.EXE").c_str(), 0644);
  EXPECT_EQ(LoadLibrary("C:\\TEXT.EXE"), platform::kernel::LIBRARY_E_INVALID);

  HINSTANCE library = LoadLibrary("C:\\KEYWATCH.EXE");
  ASSERT_GE(library, 32);
  EXPECT_EQ(GetProcAddress(library, "NOSUCHEXPORT"), nullptr);
  EXPECT_EQ(GetProcAddress(library, "malloc"), nullptr);  // its dependencies' exports are not its own
  EXPECT_EQ(SetWindowsHook(WH_KEYBOARD, &NotInALibrary), 0u);
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(KeyboardHooks, ADamagedHookFileIsIgnoredAndLeftAsItIs) {
  // A record of this task's hook, as SetWindowsHook would write it, with a byte too many.
  HINSTANCE library = LoadLibrary("C:\\KEYWATCH.EXE");
  ASSERT_GE(library, 32);
  platform::desktop::HookRecord hook;
  hook.id = 1;
  hook.type = WH_KEYBOARD;
  hook.task = GetCurrentTask();
  hook.owner = platform::user::CurrentDesktop()->task();
  hook.export_name = "SEEKEY";
  hook.library = library_.string();
  const std::string damaged = platform::desktop::HookTable::Format(2, {hook}) + "x";
  const fs::path hooks = fs::path(desktop_) / "hooks";
  std::ofstream(hooks, std::ios::binary | std::ios::trunc) << damaged;

  SetWord(hook_library::kSwallow, 1);
  Press('A');
  EXPECT_EQ(inbox.keys_down, std::vector<WPARAM>{'A'});
  EXPECT_TRUE(Log().empty());
  auto install = reinterpret_cast<DWORD (*)()>(GetProcAddress(library, "INSTALLHOOK"));
  install();  // refused: the file is not written over
  std::ifstream in(hooks, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
}

}  // namespace

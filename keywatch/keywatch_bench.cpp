// The hot key from a key press in one task to the client's WM_COMMAND 1000, next to a plain
// cross-task PostMessage, in one run. Both are answered by a send from the client back to the
// bench's window, so the difference is what the hook adds: running KEYWATCH.EXE's hook on the
// press and its release, and its PostMessage.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "keywatch/keywatch_client.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/user/desktop_session.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "tests/child_task.h"

namespace {

namespace fs = std::filesystem;
using namespace keywatch_client;

HWND client = 0;
WPARAM answered = 0;

LRESULT BenchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReady:
      client = static_cast<HWND>(wparam);
      return 1;
    case kPong:
    case kFired:
      answered = wparam;
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

void Run(benchmark::State& state, bool hot_key) {
  platform::dos::ScratchDrives drives;
  fs::copy_file(KEYWATCH_LIBRARY, drives.c() / "KEYWATCH.EXE");
  fs::permissions(drives.c() / "KEYWATCH.EXE", fs::perms(0755));
  const std::string desktop = (drives.base() / "desktop").string();
  if (platform::user::JoinDesktopSession({desktop}) != 0) {
    state.SkipWithError("cannot join a desktop");
    return;
  }
  platform::headless::Install();
  WNDCLASS wc{};
  wc.lpfnWndProc = BenchProc;
  wc.lpszClassName = "HotKeyBench";
  RegisterClass(&wc);
  HWND window = CreateWindow("HotKeyBench", "Keys", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  ShowWindow(window, SW_SHOW);
  SetActiveWindow(window);
  SetFocus(window);
  setenv("TALVO_DESKTOP", desktop.c_str(), 1);
  unsetenv("DISPLAY");  // keys of this task only, no X key source
  client = 0;
  answered = 0;
  const std::string program = child_task::ProgramBeside("keywatch_client");
  const std::string arguments = std::to_string(window) + " C:\\KEYWATCH.EXE";
  const pid_t task = fork();
  if (task == 0) {
    execl(program.c_str(), program.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (platform::headless::RunUntil([] { return client != 0; }, 10000)) {
    SendMessage(client, kSetSlot, 0, VK_F5);
    SendMessage(client, kCall, kSetCount, 0);
    WPARAM expected = 0;
    for (auto _ : state) {
      ++expected;
      if (hot_key) {
        platform::user::DeliverKey(VK_F5, 0, 0, true);
        platform::user::DeliverKey(VK_F5, 0, 0, false);
      } else {
        PostMessage(client, kPing, expected, 0);
      }
      if (!platform::headless::RunUntil([expected] { return answered == expected; }, 10000)) {
        state.SkipWithError("no answer from the client");
        break;
      }
    }
  } else {
    state.SkipWithError("no client task");
  }
  kill(task, SIGKILL);
  waitpid(task, nullptr, 0);
  DestroyWindow(window);
  platform::user::LeaveDesktopSession();
}

void BM_CrossTaskPostMessage(benchmark::State& state) { Run(state, false); }
void BM_HotKeyPressToCommand(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_CrossTaskPostMessage)->UseRealTime();
BENCHMARK(BM_HotKeyPressToCommand)->UseRealTime();

}  // namespace

// A task of the keyboard-hook tests: loads the hook library named on its command line (a DOS
// path, after the test's window handle), installs its hook, tells the test its window and
// then waits; kRemoveHook makes it install the replaced hook again.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/load_library.h"
#include "platform/user/user.h"
#include "tests/hook_task.h"

namespace {

using namespace hook_task;

HINSTANCE library = 0;

DWORD Call(const char* name) {
  auto entry = reinterpret_cast<DWORD (*)()>(GetProcAddress(library, name));
  return entry != nullptr ? entry() : 0;
}

LRESULT TaskProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRemoveHook:
      return static_cast<LRESULT>(Call("REMOVEHOOK"));
    case kMark:
      return static_cast<LRESULT>(Call("MARK"));
    case kTaskHandle:
      return GetCurrentTask();
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, char* command_line, int) {
  char* rest = nullptr;
  HWND test_window = static_cast<HWND>(std::strtoul(command_line, &rest, 10));
  while (rest != nullptr && *rest == ' ') ++rest;
  library = LoadLibrary(rest);
  if (library < 32) return 2;
  Call("INSTALLHOOK");
  WNDCLASS wc{};
  wc.lpfnWndProc = TaskProc;
  wc.hInstance = instance;
  wc.lpszClassName = "HookTask";
  if (!RegisterClass(&wc)) return 1;
  HWND window =
      CreateWindow("HookTask", "Hook task", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0, instance, nullptr);
  if (window == 0) return 1;
  if (SendMessage(test_window, kReady, window, static_cast<LPARAM>(getpid())) != 1) return 1;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

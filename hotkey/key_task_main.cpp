// Another task of the hot-key tests: presses the keys its command line lists (after the test's
// window handle: +17 a press of virtual key 17, -17 its release), one at a time, so the
// desktop's hooks run on them in this task, then tells the test's window with a send. The
// send travels after whatever the hooks posted to the test, so once it has arrived every
// such post has too.
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/user/display.h"
#include "platform/user/user.h"

namespace {

constexpr UINT kKeysPressed = WM_USER + 1;

LRESULT TaskProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, char* command_line, int) {
  std::istringstream words(command_line);
  unsigned long test_window = 0;
  words >> test_window;
  WNDCLASS wc{};
  wc.lpfnWndProc = TaskProc;
  wc.hInstance = instance;
  wc.lpszClassName = "HotKeyTask";
  if (!RegisterClass(&wc)) return 1;
  HWND window = CreateWindow("HotKeyTask", "Another task", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0, instance, nullptr);
  if (window == 0) return 1;
  ShowWindow(window, SW_SHOW);
  SetFocus(window);
  for (std::string word; words >> word;) {
    if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return 2;
    platform::user::DeliverKey(static_cast<WORD>(std::strtoul(word.c_str() + 1, nullptr, 10)), 0, 0, word[0] == '+');
  }
  return SendMessage(static_cast<HWND>(test_window), kKeysPressed, 0, 0) == 1 ? 0 : 1;
}

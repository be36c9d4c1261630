/*
 * Drives the window manager through the headless driver and checks what a window procedure
 * receives. Windows of the class "Logging" share one procedure that appends a line to the global
 * log for each message it names, and the tests compare that log with the expected sequence. Posted
 * messages, timers, keys and clicks reach it once a test runs the loop, through GetMessage or the
 * driver's RunUntil and RunUntilIdle, while sent messages show up at once. The fixture clears the
 * log before each test, and tests clear it again after creating their windows.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/user/event_sources.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

std::vector<std::string> log;
// The descriptor callback reads from this global, because its lambda captures just the window.
int fds_read = -1;

LRESULT LoggingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      log.push_back("create");
      return 0;
    case WM_USER + 1:
      log.push_back("user1 " + std::to_string(wparam));
      // A value of its own, so that a test can see SendMessage hand back the procedure's result.
      return 42;
    case WM_TIMER:
      log.push_back("timer " + std::to_string(wparam));
      return 0;
    case WM_SETFOCUS:
      log.push_back("setfocus");
      return 0;
    case WM_KILLFOCUS:
      log.push_back("killfocus");
      return 0;
    case WM_DESTROY:
      log.push_back("destroy");
      return 0;
    case WM_LBUTTONDOWN:
      log.push_back("click");
      return 0;
    case WM_KEYDOWN:
      log.push_back("key " + std::to_string(wparam));
      return 0;
    case WM_CHAR:
      log.push_back("char " + std::to_string(wparam));
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // The class outlives a single test, and a second RegisterClass with the same name and instance
    // returns 0, so registration happens once per process.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = LoggingProc;
      // Room for one LONG at offset 0, which the test of the extra bytes relies on.
      wc.cbWndExtra = 4;
      wc.lpszClassName = "Logging";
      registered = RegisterClass(&wc) != 0;
    }
    log.clear();
    hl::SetWatchdog(5000);
  }
  void TearDown() override {
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
  }
  static HWND Make(const char* caption, HWND owner = 0) {
    return CreateWindow("Logging", caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, owner, 0, 0, nullptr);
  }
};

TEST_F(Windows, SendIsImmediatePostIsQueuedInOrderAndQuitEndsTheLoop) {
  HWND w = Make("Main");
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(log, (std::vector<std::string>{"create", "setfocus"}));  // shown, activated, focused
  // Drops the focus entry, so the comparisons below start from a known log.
  log = {"create"};
  EXPECT_EQ(SendMessage(w, WM_USER + 1, 1, 0), 42);
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 2, 0));
  EXPECT_TRUE(PostMessage(w, WM_USER + 1, 3, 0));
  EXPECT_EQ(log, (std::vector<std::string>{"create", "user1 1"}));
  // The quit does not overtake the two posts: both are dispatched before GetMessage returns 0, and
  // msg.wParam then holds the exit code 9.
  PostQuitMessage(9);
  MSG msg;
  int dispatched = 0;
  while (GetMessage(&msg, 0, 0, 0)) {
    DispatchMessage(&msg);
    ++dispatched;
  }
  EXPECT_EQ(msg.wParam, 9);
  EXPECT_EQ(log, (std::vector<std::string>{"create", "user1 1", "user1 2", "user1 3"}));
  EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));  // no such window
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(log.back(), "destroy");
}

TEST_F(Windows, TimersFireForAWindowAndThroughACallback) {
  HWND w = Make("Timers");
  log.clear();
  // Static, because a lambda passed as a timer procedure cannot capture; it is set back to 0 for a
  // repeated run in the same process.
  static int callbacks = 0;
  callbacks = 0;
  EXPECT_EQ(SetTimer(w, 2, 10, nullptr), 2);
  // Without a window the timer's id is chosen by SetTimer, so the returned value is the one
  // KillTimer needs.
  UINT id = SetTimer(0, 0, 10, [](HWND, UINT, UINT, DWORD) { ++callbacks; });
  ASSERT_NE(id, 0);
  EXPECT_TRUE(hl::RunUntil([] { return callbacks >= 2 && log.size() >= 2; }, 2000));
  EXPECT_EQ(log[0], "timer 2");
  EXPECT_TRUE(KillTimer(w, 2));
  // The first call removed the timer, so a second one finds nothing to kill.
  EXPECT_FALSE(KillTimer(w, 2));
  EXPECT_TRUE(KillTimer(0, id));
  DestroyWindow(w);
}

TEST_F(Windows, FocusMovesWithKillAndSetFocusAndKeysFollowIt) {
  HWND w = Make("Focus");
  HWND child =
      CreateWindow("Logging", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 32, w, static_cast<HMENU>(5), 0, nullptr);
  log.clear();
  EXPECT_EQ(SetFocus(child), w);
  // Both windows log through the same procedure: the first entry comes from `w` losing the focus,
  // the second from the child gaining it.
  EXPECT_EQ(log, (std::vector<std::string>{"killfocus", "setfocus"}));
  EXPECT_EQ(GetFocus(), child);
  log.clear();
  hl::PressKey('A', KEYMOD_SHIFT);
  hl::RunUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"key 65", "char 65"}));
  log.clear();
  hl::PressKey('O', KEYMOD_CONTROL);
  hl::RunUntilIdle();
  // The key code of 'O' is 79, and Control turns its character into 79 - 64 = 15.
  EXPECT_EQ(log, (std::vector<std::string>{"key 79", "char 15"}));
  // GetKeyState is negative while a key is down, so a value of 0 or more means it is up.
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);  // released with the key
  EXPECT_EQ(GetDlgCtrlID(child), 5);
  EXPECT_EQ(GetParent(child), w);
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(GetFocus(), 0);
}

TEST_F(Windows, WindowLongsAndExtraBytes) {
  HWND w = Make("Longs");
  // The setter returns the previous value, 0 in a new window.
  EXPECT_EQ(SetWindowWord(w, 0, 0x1234), 0);
  EXPECT_EQ(GetWindowWord(w, 0), 0x1234);
  SetWindowLong(w, 0, 0x01020304);
  EXPECT_EQ(GetWindowLong(w, 0), 0x01020304);
  // A LONG at offset 8 would need bytes 8 to 11, but the class has four extra bytes, so the read
  // gives 0.
  EXPECT_EQ(GetWindowLong(w, 8), 0);  // beyond the extra bytes
  EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_CAPTION);
  DestroyWindow(w);
}

TEST_F(Windows, ADisabledWindowGetsNoClicksAndAnEnabledOneIsActivated) {
  HWND main = Make("Main");
  HWND other = CreateWindow("Logging", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 160, 64, main, 0, 0, nullptr);
  log.clear();
  EnableWindow(main, FALSE);
  EXPECT_FALSE(IsWindowEnabled(main));
  // This point lies outside the 160 by 64 popup in the corner, so the main window is found there,
  // disabled or not.
  POINT p{400, 300};
  EXPECT_EQ(WindowFromPoint(p), main);
  // The beep count is compared as a difference, so beeps from earlier tests do not matter.
  int beeps = hl::BeepCount();
  hl::Click(main);
  hl::RunUntilIdle();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(hl::BeepCount(), beeps + 1);
  EnableWindow(main, TRUE);
  hl::Click(main);
  hl::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(log.back(), "click");
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(other));  // owned windows go with their owner
}

TEST_F(Windows, CursorsAndTheMouse) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  EXPECT_NE(arrow, wait);
  SetCursor(arrow);
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(GetCursor(), wait);
  SetCursor(arrow);
  hl::SetMousePresent(false);
  EXPECT_EQ(GetSystemMetrics(SM_MOUSEPRESENT), 0);
  int shown = ShowCursor(TRUE);
  // ShowCursor returns the display count after the change, so the test compares two calls and
  // assumes no starting value.
  EXPECT_EQ(ShowCursor(FALSE), shown - 1);
  SetCursorPos(100, 50);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 100);
  hl::SetMousePresent(true);
  EXPECT_EQ(GetSystemMetrics(SM_MOUSEPRESENT), 1);
  hl::HoldKey(VK_DELETE, true);
  EXPECT_LT(GetKeyState(VK_DELETE), 0);
  hl::HoldKey(VK_DELETE, false);
  EXPECT_GE(GetKeyState(VK_DELETE), 0);
}

}  // namespace

namespace {

TEST_F(Windows, ADescriptorWakesTheLoopAndItsCallbackRuns) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  HWND w = Make("Events");
  log.clear();
  // The callback runs from the loop and posts what it read, so the byte 7 takes two steps to the
  // log: the descriptor wakes the loop, then the posted message is dispatched as "user1 7".
  int id = platform::user::AddEventSource(fds[0], POLLIN, [w](short) {
    char byte;
    if (read(fds_read, &byte, 1) == 1) PostMessage(w, WM_USER + 1, static_cast<WPARAM>(byte), 0);
  });
  fds_read = fds[0];
  ASSERT_EQ(write(fds[1], "\x07", 1), 1);
  EXPECT_TRUE(hl::RunUntil([] { return !log.empty(); }, 2000));
  EXPECT_EQ(log, std::vector<std::string>{"user1 7"});
  // Removed before the pipe is closed, so the loop does not go on watching a closed descriptor.
  platform::user::RemoveEventSource(id);
  close(fds[0]);
  close(fds[1]);
  DestroyWindow(w);
}

}  // namespace

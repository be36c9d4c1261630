/*
 * Feeds terminal events to the mapping and checks what real windows make of them under the
 * headless driver. Each test delivers an event, runs the message loop until it is idle, and then
 * looks at the messages the main window recorded or at the state of the windows. The loop has to
 * run before any check, because messages may still be waiting in the queue.
 */
#include "platform/tui/event_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/driver.h"
#include "platform/headless/headless_display.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace platform::tui {
namespace {

namespace hl = platform::headless;

struct Heard {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// Global because a window procedure is a plain function and cannot reach the fixture. It outlives
// each test, so SetUp and the loops over cases empty it.
std::vector<Heard> heard;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Keeps only the key and mouse ranges and WM_SIZE, so that painting, focus and other traffic
  // does not disturb the exact comparisons below. Recorded or not, a message still gets its
  // default handling.
  if ((message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
      (message >= WM_MOUSEMOVE && message <= WM_RBUTTONDBLCLK) || message == WM_SIZE)
    heard.push_back(Heard{message, wparam, lparam});
  return DefWindowProc(window, message, wparam, lparam);
}

class EventMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(5000);
    // A window class stays registered while SetUp runs again for each test, so the flag is static
    // and registration is not repeated once it has succeeded.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      // Windows sends double-click messages only to classes with this style, and the mouse test
      // expects them.
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = RecordingProc;
      wc.lpszClassName = "EventMappingMain";
      registered = RegisterClass(&wc) != 0;
    }
    // The whole 80 by 25 screen, with a frame: the client area starts at cell (1, 1).
    main_ = CreateWindow("EventMappingMain", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0, 0,
                         0, nullptr);
    // The position counts from the main window's client area, which starts 8 pixels in: 8 + 320 =
    // 328, and 328 / 8 is screen column 41. The 100 entries added below are far more than its ten
    // rows, so there is something to scroll.
    list_ = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 320, 0, 160, 160, main_, 7, 0,
                         nullptr);
    for (int i = 0; i < 100; ++i)
      SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(1000 + i).c_str()));
    // Keys go to the window with the focus, and only the main window's procedure records them.
    SetFocus(main_);
    hl::RunUntilIdle();
    // Creating the windows produces messages too; dropping them lets each test start from an empty
    // record.
    heard.clear();
  }
  void TearDown() override {
    DestroyWindow(main_);
    hl::SetWatchdog(0);
    EXPECT_FALSE(hl::WatchdogFired());
  }
  HWND main_ = 0, list_ = 0;
};

// The cases cover a character with no virtual key, F10, which is a system key even without Alt, a
// shifted arrow that yields no character, an Alt combination, which turns all three messages into
// their system forms, and Ctrl+C, whose character is 3.
TEST_F(EventMapping, AKeyIsAPressItsCharacterAndARelease) {
  struct Case {
    KeyEvent key;
    std::vector<UINT> messages;
    WPARAM character;  // of the WM_CHAR or WM_SYSCHAR, 0 for none
  };
  const Case cases[] = {
      {KeyEvent{'A', 'a'}, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, 'a'},
      {KeyEvent{0, 0xE9}, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, 0xE9},
      {KeyEvent{vk::kF10, 0}, {WM_SYSKEYDOWN, WM_SYSKEYUP}, 0},
      {KeyEvent{vk::kLeft, 0, true}, {WM_KEYDOWN, WM_KEYUP}, 0},
      {KeyEvent{'X', 'x', false, false, true}, {WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}, 'x'},
      {KeyEvent{'C', 3, false, true}, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}, 3},
  };
  for (const Case& c : cases) {
    heard.clear();
    DeliverTerminalEvent(c.key);
    hl::RunUntilIdle();
    std::vector<UINT> messages;
    for (const Heard& h : heard) {
      messages.push_back(h.message);
      if (h.message == WM_CHAR || h.message == WM_SYSCHAR) {
        EXPECT_EQ(h.wparam, c.character);
      }
      if (h.message == WM_KEYDOWN || h.message == WM_SYSKEYDOWN) {
        EXPECT_EQ(h.wparam, c.key.virtual_key);
      }
    }
    // Comparing whole lists checks the order as well, and catches any extra message.
    EXPECT_EQ(messages, c.messages) << "key " << c.key.virtual_key << " char " << int(c.key.character);
  }
}

TEST_F(EventMapping, MouseReportsLandInTheCellTheyName) {
  struct Case {
    MouseEvent mouse;
    UINT message;  // 0: none
  };
  const Case cases[] = {
      {MouseEvent{10, 5, MouseButton::kLeft, MouseKind::kPress}, WM_LBUTTONDOWN},
      {MouseEvent{10, 5, MouseButton::kLeft, MouseKind::kRelease}, WM_LBUTTONUP},
      {MouseEvent{10, 5, MouseButton::kLeft, MouseKind::kDouble}, WM_LBUTTONDBLCLK},
      {MouseEvent{10, 5, MouseButton::kRight, MouseKind::kPress}, WM_RBUTTONDOWN},
      {MouseEvent{10, 5, MouseButton::kRight, MouseKind::kDouble}, WM_RBUTTONDBLCLK},
      {MouseEvent{10, 5, MouseButton::kLeft, MouseKind::kMove}, WM_MOUSEMOVE},
      {MouseEvent{10, 5, MouseButton::kMiddle, MouseKind::kPress}, 0},
  };
  for (const Case& c : cases) {
    heard.clear();
    DeliverTerminalEvent(c.mouse);
    hl::RunUntilIdle();
    if (c.message == 0) {
      EXPECT_TRUE(heard.empty());
      continue;
    }
    // An assertion that stops the test, since the lines below read the first element.
    ASSERT_EQ(heard.size(), 1u) << c.message;
    EXPECT_EQ(heard[0].message, c.message);
    // The client area starts one cell in from the frame.
    int x = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(heard[0].lparam)));
    int y = static_cast<int16_t>(HIWORD(static_cast<uint32_t>(heard[0].lparam)));
    // Cell 10 lands on pixel 87, less the 8-pixel frame 79, and 79 / 8 = 9. For the row, 5 * 16 +
    // 15 - 16 = 79, and 79 / 16 = 4.
    EXPECT_EQ(x / 8, 10 - 1);
    EXPECT_EQ(y / 16, 5 - 1);
  }
}

TEST_F(EventMapping, TheWheelScrollsTheListUnderThePointer) {
  // The list's client area is cells 41-60 by 1-10 of the screen.
  DeliverTerminalEvent(MouseEvent{45, 3, MouseButton::kNone, MouseKind::kWheelDown});
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), kWheelLines);
  DeliverTerminalEvent(MouseEvent{45, 3, MouseButton::kNone, MouseKind::kWheelUp});
  DeliverTerminalEvent(MouseEvent{45, 3, MouseButton::kNone, MouseKind::kWheelUp});
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), 0);
  // Outside the list nothing scrolls.
  DeliverTerminalEvent(MouseEvent{5, 3, MouseButton::kNone, MouseKind::kWheelDown});
  hl::RunUntilIdle();
  // Cell (5, 3) lies over the main window, which was created without a vertical scroll bar, so the
  // search finds no target.
  EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), 0);
}

TEST_F(EventMapping, AResizeResizesTheMainWindowAndRedrawsIt) {
  headless::HeadlessDisplay bigger;
  bigger.SetSize(100, 30);
  // The new size must be in the display before the event is delivered: the mapping does not read
  // the numbers in the ResizeEvent.
  user::SetDisplay(&bigger);
  DeliverTerminalEvent(ResizeEvent{100, 30});
  hl::RunUntilIdle();
  RECT rect;
  GetWindowRect(main_, &rect);
  // 100 columns of 8 pixels make 800, and 30 rows of 16 make 480, up from 640 by 400.
  EXPECT_EQ(rect.right - rect.left, 800);
  EXPECT_EQ(rect.bottom - rect.top, 480);
  bool sized = false;
  for (const Heard& h : heard) sized = sized || h.message == WM_SIZE;
  EXPECT_TRUE(sized);
  EXPECT_EQ(user::ScreenModel().columns(), 100);
  EXPECT_EQ(user::ScreenModel().rows(), 30);
  EXPECT_GT(bigger.PresentedCount(), 0);
  // The display set above is a local variable, so the headless setup is installed again before
  // `bigger` is destroyed.
  hl::Install();
}

}  // namespace
}  // namespace platform::tui

// How controls show in the screen model: the list's scroll bar and its clicks, group boxes,
// single-line fields beside their labels, and owned windows above their owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/headless/headless_display.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "platform/user/window_manager.h"

namespace {

namespace hl = platform::headless;

class ControlDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    hl::SetWatchdog(5000);
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = "DrawingParent";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      registered = RegisterClass(&wc) != 0;
    }
    // A frame of one cell: the client area starts at screen cell (1, 1).
    parent_ = CreateWindow("DrawingParent", "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0, 0,
                           0, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    hl::SetWatchdog(0);
    EXPECT_FALSE(hl::WatchdogFired());
  }
  static std::string Row(int row) { return platform::user::ScreenModel().RowText(row); }
  static char At(int column, int row) {
    return Row(row).size() > static_cast<size_t>(column) ? Row(row)[column] : ' ';
  }
  static void ClickCell(int column, int row) {
    platform::user::DeliverMouse(WM_LBUTTONDOWN, column * 8 + 7, row * 16 + 15, 0);
    platform::user::DeliverMouse(WM_LBUTTONUP, column * 8 + 7, row * 16 + 15, 0);
    hl::RunUntilIdle();
  }
  HWND parent_ = 0;
};

TEST_F(ControlDrawing, AListScrollBarShowsItsPlaceAndTakesClicks) {
  // 20 cells wide, 6 rows, at client cell (2, 1): screen cells 3-22 by 2-7; the bar in column 22.
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 16, 16, 160, 96, parent_, 1, 0,
                           nullptr);
  for (int i = 0; i < 30; ++i)
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("Line " + std::to_string(100 + i)).c_str()));
  hl::RunUntilIdle();
  std::string bar;
  for (int row = 2; row <= 7; ++row) bar += At(22, row);
  EXPECT_EQ(bar, "^#...v");  // arrows, the thumb at the top of the track
  EXPECT_EQ(Row(2).substr(3, 8), "Line 100");

  struct Case {
    int row;
    int top_after;
  };
  const Case clicks[] = {
      {7, 1},   // the down arrow: a line
      {6, 7},   // the track below the thumb: a page
      {2, 6},   // the up arrow
      {3, 6},   // the thumb itself
      {6, 12},  //
      {6, 18},  // the thumb is now on row 5
      {3, 12},  // the track above the thumb
      {7, 13},  //
      {6, 19},  //
      {6, 24},  // the last page: no further
      {6, 24},  //
  };
  for (const Case& c : clicks) {
    ClickCell(22, c.row);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), c.top_after) << "click on row " << c.row;
  }
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);  // the bar selects nothing

  // Lines that all fit need no bar.
  for (int i = 29; i >= 6; --i) SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
  hl::RunUntilIdle();
  EXPECT_EQ(At(22, 2), ' ');
}

TEST_F(ControlDrawing, AGroupBoxFramesWithoutHidingTheControlsInside) {
  HWND radio = CreateWindow("BUTTON", "&Slow", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 16, 32, 80, 16,
                            parent_, 2, 0, nullptr);
  // Made after the button it frames, so it is painted later and lies above it.
  CreateWindow("BUTTON", "Mode", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 160, 80, parent_, 3, 0, nullptr);
  hl::RunUntilIdle();
  EXPECT_EQ(Row(1).substr(1, 20), "+ Mode ------------+");
  EXPECT_EQ(Row(3).substr(1, 20), "| ( ) Slow         |");
  EXPECT_EQ(Row(5).substr(1, 20), "+------------------+");
  ClickCell(4, 3);
  EXPECT_EQ(SendMessage(radio, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Row(3).substr(1, 20), "| (*) Slow         |");
}

TEST_F(ControlDrawing, ABorderedListIsFramedInTheCellsAroundItEvenWhenEmpty) {
  // 10 cells by 3 rows at client cell (2, 2): screen cells 3-12 by 3-5, the frame 2-13 by 2-6.
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 16, 32, 80, 48, parent_, 1, 0,
                           nullptr);
  hl::RunUntilIdle();
  EXPECT_EQ(Row(2).substr(2, 12), "+----------+");
  EXPECT_EQ(Row(4).substr(2, 12), "|          |");
  EXPECT_EQ(Row(6).substr(2, 12), "+----------+");
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Ann"));
  hl::RunUntilIdle();
  EXPECT_EQ(Row(3).substr(2, 12), "|Ann       |");

  // A label in those cells keeps them; the list then shows without a frame, as one without
  // the border style does.
  HWND label = CreateWindow("STATIC", "Names:", WS_CHILD | WS_VISIBLE, 16, 16, 80, 16, parent_, 2, 0, nullptr);
  InvalidateRect(parent_, nullptr, TRUE);
  hl::RunUntilIdle();
  EXPECT_EQ(Row(2).substr(2, 12), " Names:     ");
  EXPECT_EQ(Row(3).substr(2, 12), " Ann        ");
  DestroyWindow(label);
  DestroyWindow(list);
}

TEST_F(ControlDrawing, ASingleLineFieldSharesTheRowOfItsLabel) {
  // As a dialog template has them: a label 8 high at y 16, a field 24 high at y 12.
  CreateWindow("STATIC", "Name:", WS_CHILD | WS_VISIBLE, 8, 16, 48, 16, parent_, 4, 0, nullptr);
  HWND edit =
      CreateWindow("EDIT", "Zed", WS_CHILD | WS_VISIBLE | WS_BORDER, 64, 12, 80, 24, parent_, 5, 0, nullptr);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 3, MAKELPARAM(3, 3));
  hl::RunUntilIdle();
  EXPECT_EQ(Row(2).substr(2, 10), "Name:  Zed");
  POINT caret;
  GetCaretPos(&caret);
  POINT screen = caret;
  ClientToScreen(edit, &screen);
  EXPECT_EQ(screen.x / 8, 12);
  EXPECT_EQ(screen.y / 16, 2);
  // The field shows as an underlined stretch.
  EXPECT_NE(platform::user::ScreenModel().At(15, 2)->style & platform::gdi::kCellUnderline, 0);
  // A click on the field's row puts the caret where it was clicked.
  ClickCell(10, 2);
  EXPECT_EQ(LOWORD(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0))), 1);
}

TEST_F(ControlDrawing, OwnedWindowsStayAboveTheirOwner) {
  HWND owned = CreateWindow("DrawingParent", "Owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, 80, 64, 200, 96,
                            parent_, 0, 0, nullptr);
  HWND other = CreateWindow("DrawingParent", "Other", WS_POPUP | WS_CAPTION | WS_VISIBLE, 400, 200, 100, 64,
                            0, 0, 0, nullptr);
  SetActiveWindow(other);
  SetActiveWindow(parent_);
  hl::RunUntilIdle();
  const std::vector<HWND>& order = platform::user::TopLevelWindows();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[order.size() - 1], owned);
  EXPECT_EQ(order[order.size() - 2], parent_);
  EXPECT_NE(Row(4).find("Owned"), std::string::npos);  // its caption shows over the owner
  DestroyWindow(other);
  DestroyWindow(owned);
}

TEST_F(ControlDrawing, TheWaitCursorIsShownAtOnce) {
  platform::headless::HeadlessDisplay display;
  platform::user::SetDisplay(&display);
  hl::RunUntilIdle();
  int before = display.PresentedCount();
  // No return to the loop between the two: the display hears of each all the same.
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  EXPECT_EQ(display.PresentedCount(), before + 1);
  SetCursor(old);
  EXPECT_EQ(display.PresentedCount(), before + 2);
  hl::Install();
}

}  // namespace

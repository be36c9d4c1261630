/*
 * Checks the list box control through the messages a program sends it and through simulated clicks
 * and keys. Each test creates a list inside a fresh parent window, changes it, and compares the
 * returned values, the lines, the selection or the drawn screen with what is expected. Input and
 * painting take effect when the message loop runs, so tests call RunUntilIdle before they look at
 * those results. What the list reports to its parent is collected in one global vector, which is
 * emptied before each test.
 */
#include <gtest/gtest.h>

#include "platform/headless/driver.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

// Filled by ParentProc in order of arrival, so a test can check the sequence as well as the count.
std::vector<std::pair<WORD, WORD>> notifications;  // (control id, code)

LRESULT ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) {
    // The control id comes from the low word of wparam and the notification code from the high
    // word of lparam, the 16-bit packing of WM_COMMAND. Reading the code from wparam's high word,
    // as 32-bit programs do, would give wrong pairs here.
    notifications.emplace_back(static_cast<WORD>(wparam), HIWORD(static_cast<uint32_t>(lparam)));
    return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

// Gives each test a visible parent window of its own. Destroying it in TearDown takes the child
// list boxes with it, so the tests do not destroy their lists.
class ListBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    // A window class stays registered for the whole process, so only the first successful
    // registration counts. If it fails, the flag stays false and the next test tries again.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = ParentProc;
      wc.lpszClassName = "ListParent";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      registered = RegisterClass(&wc) != 0;
    }
    parent_ = CreateWindow("ListParent", "Lists", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0,
                           nullptr);
    // Cleared after the window exists, so that nothing recorded while it was being created can
    // reach a test.
    notifications.clear();
  }
  void TearDown() override { DestroyWindow(parent_); }
  // The menu argument of a child window carries its control id. That 3000 is the id expected in
  // the recorded notifications.
  HWND Make(DWORD style) {
    return CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | style, 8, 16, 200, 64, parent_,
                        static_cast<HMENU>(3000), 0, nullptr);
  }
  static LRESULT Add(HWND list, const char* text) {
    return SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  HWND parent_ = 0;
};

// The returned index shows where the line landed: "Alpha" goes before "delta" at 0, "charlie"
// between them at 1, and "BRAVO" between "Alpha" and "charlie", also at 1. Sorting by character
// code would put "BRAVO" after "Alpha" too, but a later "alpha" would go last.
TEST_F(ListBoxes, SortedInsertionIgnoresLetterCaseAndInsertStringDoesNotSort) {
  HWND list = Make(LBS_SORT);
  EXPECT_EQ(Add(list, "delta"), 0);
  EXPECT_EQ(Add(list, "Alpha"), 0);
  EXPECT_EQ(Add(list, "charlie"), 1);
  EXPECT_EQ(Add(list, "BRAVO"), 1);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zulu")), 0);
  // Position -1 means the end: five lines are present, so the new one gets index 5. Position 9 in
  // the next call is past the end and is refused instead of being moved to the end.
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("end")), 5);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), LB_ERR);
  EXPECT_EQ(hl::ListLines(list),
            (std::vector<std::string>{"zulu", "Alpha", "BRAVO", "charlie", "delta", "end"}));
}

TEST_F(ListBoxes, DeleteStringKeepsTheSelectionOnItsLine) {
  HWND list = Make(0);
  for (const char* t : {"a", "b", "c", "d"}) Add(list, t);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 3);  // the remaining count
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);     // still "c"
  // The list is now b, c, d, so index 1 is the selected "c". No neighbour takes over the selection
  // when its line is deleted.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);  // the selected line went
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(hl::ListLines(list), (std::vector<std::string>{"b", "d"}));
}

TEST_F(ListBoxes, SelectStringTakesTheFirstPrefixMatchIgnoringCase) {
  HWND list = Make(0);
  Add(list, "Abel");
  Add(list, "ABBA");
  Add(list, "Baker");
  struct Case {
    int start;
    const char* prefix;
    LRESULT found;
  };
  // The search begins on the line after start and wraps round: from 0 it finds "ABBA" at 1, and
  // from 1 it passes "Baker" and comes back to "Abel" at 0. "Abelard" fails because the line has
  // to begin with the whole prefix, not the other way round.
  for (const Case& c : {Case{-1, "AB", 0}, Case{0, "ab", 1}, Case{1, "ab", 0}, Case{-1, "bak", 2},
                        Case{-1, "x", LB_ERR}, Case{-1, "Abelard", LB_ERR}}) {
    // Drops the selection of the previous case. Without this, a failed search would leave the old
    // line selected and the LB_GETCURSEL check would compare against a stale value.
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    LRESULT found =
        SendMessage(list, LB_SELECTSTRING, static_cast<WPARAM>(c.start), reinterpret_cast<LPARAM>(c.prefix));
    EXPECT_EQ(found, c.found) << c.prefix << " from " << c.start;
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), c.found) << c.prefix;
  }
  // The exact search wants the whole line to be equal but still ignores case, so it passes "Abel"
  // and answers 1.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("abba")),
            1);
}

TEST_F(ListBoxes, GettersAnswerErrorsForBadLines) {
  HWND list = Make(0);
  Add(list, "hello");
  char text[16];
  // The returned length leaves out the terminating zero, so "hello" gives 5 although six bytes are
  // written.
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 0, 0), 5);
  EXPECT_EQ(SendMessage(list, LB_GETSEL, 3, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SETSEL, 1, 0), LB_ERR);  // single selection has no LB_SETSEL
  EXPECT_EQ(SendMessage(list, LB_RESETCONTENT, 0, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBoxes, MultipleSelectionTogglesLinesAndNotifies) {
  HWND list = Make(LBS_MULTIPLESEL | LBS_NOTIFY);
  for (const char* t : {"one", "two", "three"}) Add(list, t);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), LB_ERR);
  // LB_SETSEL takes the new state in wparam and the line in the low word of lparam. LB_SETCURSEL
  // takes its line in wparam and is refused by a multiple-selection list.
  EXPECT_EQ(SendMessage(list, LB_SETSEL, TRUE, MAKELPARAM(2, 0)), 0);
  hl::ClickListLine(list, 0);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::SelectedLines(list), (std::vector<int>{0, 2}));
  hl::ClickListLine(list, 2);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::SelectedLines(list), (std::vector<int>{0}));
  hl::ClickListLine(list, 1, true);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::SelectedLines(list), (std::vector<int>{0, 1}));  // the double click keeps it selected
  std::vector<std::pair<WORD, WORD>> expected = {
      {3000, LBN_SELCHANGE}, {3000, LBN_SELCHANGE}, {3000, LBN_SELCHANGE}, {3000, LBN_DBLCLK}};
  EXPECT_EQ(notifications, expected);
  // A line number of -1, here as two words of 0xFFFF, applies the state to all lines at once.
  SendMessage(list, LB_SETSEL, FALSE, MAKELPARAM(0xFFFF, 0xFFFF));
  EXPECT_TRUE(hl::SelectedLines(list).empty());
  // Changes by message are not notified.
  EXPECT_EQ(notifications.size(), 4u);
}

TEST_F(ListBoxes, WithoutNotifyTheParentHearsNothing) {
  HWND list = Make(0);
  Add(list, "one");
  // The selection still changes without LBS_NOTIFY; what the style controls is whether the parent
  // is told.
  hl::ClickListLine(list, 0, true);
  hl::RunUntilIdle();
  EXPECT_TRUE(notifications.empty());
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(ListBoxes, KeysMoveTheSelection) {
  HWND list = Make(LBS_NOTIFY);
  for (const char* t : {"apple", "banana", "blueberry", "cherry"}) Add(list, t);
  SetFocus(list);
  hl::PressKey(VK_DOWN);
  hl::PressKey(VK_END);
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  // A typed letter looks for the next line that starts with it, beginning after the current one.
  // From "cherry" at 3 the search wraps to "banana" at 1, and the second "b" goes on to
  // "blueberry" at 2.
  hl::TypeText("b");
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  hl::TypeText("b");
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
}

TEST_F(ListBoxes, RedrawOffDefersPaintingUntilItIsSwitchedOn) {
  HWND list = Make(0);
  hl::RunUntilIdle();
  // Taken after the first paint has been done, so the later counts measure only what the additions
  // cause.
  int before = hl::PaintCount(list);
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  for (int i = 0; i < 50; ++i) Add(list, "line");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::PaintCount(list), before);
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  // UpdateWindow paints the invalidated list at once, and the loop after it must find nothing left
  // to paint. The fifty additions thus end in exactly one paint.
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::PaintCount(list), before + 1);
}

TEST_F(ListBoxes, LinesAreDrawnWithTheSelectionReversed) {
  HWND list = Make(0);
  Add(list, "first");
  Add(list, "second");
  SendMessage(list, LB_SETCURSEL, 1, 0);
  hl::RunUntilIdle();
  std::string screen = hl::ScreenText();
  // The list's client area starts one cell in and two cells down (frame, menu-less caption).
  EXPECT_NE(screen.find("|" + std::string(1, ' ') + "first"), std::string::npos) << screen;
  const platform::gdi::Surface& model = platform::user::ScreenModel();
  // Both lines begin in column 2, with "second" one row below "first". The selected row has a
  // black background, the other keeps white.
  EXPECT_EQ(model.At(2, 3)->ch, 's');
  EXPECT_EQ(model.At(2, 3)->background, RGB(0, 0, 0));
  EXPECT_EQ(model.At(2, 2)->background, RGB(255, 255, 255));
}

// A parent's repaint that comes after its child was painted does not hide the child, whichever
// way the two paints were ordered: the child painted at once, or with redraw off during a move
// that repaints both and on again before the parent's turn.
TEST_F(ListBoxes, AChildShowsOverAParentPaintedAfterIt) {
  HWND list = Make(0);
  Add(list, "shown line");
  hl::RunUntilIdle();
  for (bool move_with_redraw_off : {false, true}) {
    if (move_with_redraw_off) {
      SendMessage(list, WM_SETREDRAW, FALSE, 0);
      // Halves the height from 64 to 32, which still leaves room for the one line that is looked
      // for.
      MoveWindow(list, 8, 16, 200, 32, TRUE);
      SendMessage(list, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(list, nullptr, TRUE);
    } else {
      InvalidateRect(parent_, nullptr, TRUE);
    }
    UpdateWindow(list);
    hl::RunUntilIdle();
    EXPECT_NE(hl::ScreenText().find("shown line"), std::string::npos) << move_with_redraw_off;
  }
}

// The mailbox list hides its scroll bar while every line fits: hiding takes the style away, so
// the list neither draws nor works the bar, and showing gives it back.
TEST_F(ListBoxes, ShowScrollBarTakesTheBarAwayAndGivesItBack) {
  HWND list = Make(WS_VSCROLL);
  // Seven lines do not fit into a height of 64, which is four rows of 16, so there is something to
  // scroll.
  for (const char* line : {"1", "2", "3", "4", "5", "6", "7"}) Add(list, line);
  RECT client;
  GetClientRect(list, &client);
  // The place is worked out once, while the bar is showing, and used for all the checks, so they
  // look at the same screen cell even if hiding the bar changes the client area.
  POINT corner{static_cast<int16_t>(client.right - 1), 0};
  ClientToScreen(list, &corner);
  auto arrow_shown = [&] {
    // Lets pending repaints finish first, as the screen model would otherwise still show the state
    // before ShowScrollBar. Dividing by 8 and 16 turns pixels into a column and a row.
    hl::RunUntilIdle();
    const platform::gdi::Cell* cell = platform::user::ScreenModel().At(corner.x / 8, corner.y / 16);
    return cell != nullptr && cell->ch == static_cast<char>(platform::gdi::kGlyphArrowUp);
  };
  EXPECT_TRUE(arrow_shown());
  ShowScrollBar(list, SB_VERT, FALSE);
  EXPECT_EQ(GetWindowLong(list, GWL_STYLE) & WS_VSCROLL, 0);
  EXPECT_FALSE(arrow_shown());
  ShowScrollBar(list, SB_VERT, TRUE);
  EXPECT_TRUE(arrow_shown());
}

}  // namespace

/*
 * Exercises the edit control from two sides: keys queued through the headless driver, and messages
 * sent straight to the window. Queued keys take effect only once RunUntilIdle has drained the
 * queue, while SendMessage acts at once, so the tests drain before they read a result or send a
 * message that depends on earlier typing. The fixture gives them a visible parent window and
 * focused edits of one fixed size, which the row and column numbers below rely on. The clipboard
 * outlives a single edit, so it is emptied between tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/driver.h"
#include "platform/user/user.h"

namespace {

namespace hl = platform::headless;

class Edits : public ::testing::Test {
 protected:
  // The headless driver has to be installed before the first window is created. The parent is
  // visible because SetFocus activates only a visible top-level window.
  void SetUp() override {
    hl::Install();
    parent_ = CreateWindow("EDIT", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
  }
  // Destroying the parent takes its child edits with it, so tests never destroy what Make
  // returned.
  void TearDown() override {
    DestroyWindow(parent_);
    OpenClipboard(0);  // the clipboard's blocks are the test's to free
    EmptyClipboard();
    CloseClipboard();
  }
  // Focuses the new edit, so typed keys go to the edit made last. At 160 by 48 pixels it holds 20
  // columns of 8 and 3 rows of 16.
  HWND Make(DWORD style, const char* text = "") {
    HWND edit = CreateWindow("Edit", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 160, 48, parent_,
                             static_cast<HMENU>(10), 0, nullptr);
    SetFocus(edit);
    return edit;
  }
  // EM_GETSEL packs the start into the low word and the end into the high word, so this form suits
  // only offsets that fit 16 bits. Equal values mean a bare caret.
  static std::pair<int, int> Selection(HWND edit) {
    uint32_t sel = static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0));
    return {LOWORD(sel), HIWORD(sel)};
  }
  HWND parent_ = 0;
};

TEST_F(Edits, TypingHonoursTheLimitAndSelectionIsReplaced) {
  HWND edit = Make(0);
  SendMessage(edit, EM_LIMITTEXT, 16, 0);
  // Nineteen characters against a limit of 16: XYZ is refused with a beep and the first 16 stay.
  hl::TypeText("0123456789abcdefXYZ");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "0123456789abcdef");
  EXPECT_GT(hl::BeepCount(), 0);
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(2, 5));
  EXPECT_EQ(Selection(edit), std::make_pair(2, 5));
  // Q replaces the selected 234, giving 01Q56789abcdef. Backspace removes the Q, then Home and
  // Delete remove the leading 0.
  hl::TypeText("Q");
  hl::PressKey(VK_BACK);
  hl::PressKey(VK_HOME);
  hl::PressKey(VK_DELETE);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "156789abcdef");
  // An end of 0xFFFF reaches past the text and so selects all of it. The replacement leaves the
  // caret behind its three characters.
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("new"));
  EXPECT_EQ(hl::TextOf(edit), "new");
  EXPECT_EQ(Selection(edit), std::make_pair(3, 3));
}

TEST_F(Edits, MaskedEntryKeepsTheTextInTheClear) {
  HWND edit = Make(ES_PASSWORD);
  hl::TypeText("Secret1");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "Secret1");
  EXPECT_EQ(hl::ScreenText().find("Secret1"), std::string::npos);
  EXPECT_NE(hl::ScreenText().find("*******"), std::string::npos);
  EXPECT_NE(hl::DumpWindows().find("\"*******\""), std::string::npos);
  // A masked entry gives nothing to the clipboard.
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  // Emptied first, so that any CF_TEXT found afterwards could only have come from WM_COPY.
  OpenClipboard(0);
  EmptyClipboard();
  CloseClipboard();
  SendMessage(edit, WM_COPY, 0, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(Edits, CutCopyPasteAndClearGoThroughTheClipboard) {
  HWND edit = Make(0, "hello world");
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 5));
  SendMessage(edit, WM_CUT, 0, 0);
  EXPECT_EQ(hl::TextOf(edit), " world");
  // After the cut, " world" has six characters, so 6 is its end and the paste appends there.
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(6, 6));
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(hl::TextOf(edit), " worldhello");
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 1));
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(hl::TextOf(edit), "worldhello");
  // WM_CLEAR deleted the leading space without copying it, so the clipboard must still hold the
  // word that was cut. The block stays the clipboard's: it is locked and read here, not freed.
  OpenClipboard(0);
  HGLOBAL block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, 0);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "hello");
  GlobalUnlock(block);
  CloseClipboard();
}

TEST_F(Edits, MultiLineTextCountsLinesAndTakesEnterOnlyWhenAsked) {
  HWND edit = Make(ES_MULTILINE);
  hl::TypeText("one\ntwo\nthree");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
  // A typed newline is stored as two characters, so the lines start at 0, 5 and 10. EM_LINELENGTH
  // takes a character index, not a line number: 5 lies in "two".
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 2, 0), 10);
  EXPECT_EQ(SendMessage(edit, EM_LINELENGTH, 5, 0), 3);
  hl::PressKey(VK_UP);
  hl::PressKey(VK_HOME);
  hl::TypeText(">");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "one\r\n>two\r\nthree");
  // The dialog code query carries the pending key message, so the edit can answer for Enter in
  // particular.
  MSG enter{edit, WM_KEYDOWN, VK_RETURN, 0};
  EXPECT_FALSE(SendMessage(edit, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTALLKEYS);
  HWND wants = Make(ES_MULTILINE | ES_WANTRETURN);
  EXPECT_TRUE(SendMessage(wants, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTALLKEYS);
}

TEST_F(Edits, ASingleLineKeepsNoLineBreaks) {
  HWND edit = Make(0, "a\r\nb");
  EXPECT_EQ(hl::TextOf(edit), "ab");
  hl::TypeText("\n");
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "ab");
}

// A subclass that swallows keys, as the read-only filter of the client does.
WNDPROC original = nullptr;
// Forwards through `original`, which must therefore be set before a message gets this far.
LRESULT Swallow(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR) return 0;
  if (message == WM_KEYDOWN && wparam != VK_LEFT && wparam != VK_RIGHT) return 0;
  return CallWindowProc(original, window, message, wparam, lparam);
}

TEST_F(Edits, ASubclassedEditCanSwallowKeyDownAndChar) {
  HWND edit = Make(0, "text");
  original = reinterpret_cast<WNDPROC>(SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Swallow)));
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLong(edit, GWL_WNDPROC)), Swallow);
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(4, 4));
  // Only the arrow reaches the edit, moving the caret from 4 to 3. Delete, the letters and
  // Backspace are dropped.
  hl::PressKey(VK_LEFT);
  hl::PressKey(VK_DELETE);
  hl::TypeText("xyz");
  hl::PressKey(VK_BACK);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "text");
  EXPECT_EQ(HIWORD(static_cast<uint32_t>(SendMessage(edit, EM_GETSEL, 0, 0))), 3);  // the arrow went through
  // With the edit's own procedure back, Delete at caret 3 removes the last t.
  SetWindowLong(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  hl::PressKey(VK_DELETE);
  hl::RunUntilIdle();
  EXPECT_EQ(hl::TextOf(edit), "tex");
}

}  // namespace

namespace {

TEST_F(Edits, TheCaretFollowsTheTextWhileTheEditHasTheFocus) {
  HWND edit = Make(ES_MULTILINE);
  hl::TypeText("ab\ncde");
  hl::RunUntilIdle();
  POINT caret;
  GetCaretPos(&caret);
  // The caret stands after "cde" on the second row: three columns of 8 pixels across, one row of
  // 16 down.
  EXPECT_EQ(caret.x, 3 * 8);
  EXPECT_EQ(caret.y, 16);
  SetFocus(parent_);
  EXPECT_FALSE(HideCaret(edit));  // the edit gave its caret up with the focus
}

}  // namespace

namespace {

class WrappedEdits : public Edits {};

TEST_F(WrappedEdits, AMultiLineEditWithoutSidewaysScrollWrapsAtWordsAndMovesByRows) {
  // 20 columns by 3 rows.
  HWND edit = Make(ES_MULTILINE, "the quick brown fox jumps over the lazy dog");
  // The rows hold characters 0-19, 20-39 and 40-42, each of the first two ending in the space it
  // wrapped at.
  EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 1, 0), 20);
  EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 2, 0), 40);
  EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, 25, 0), 1);
  // Up keeps the column: offset 43 is column 3 of the last row, and 20 + 3 is 23.
  SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(43, 43));
  hl::PressKey(VK_UP);
  hl::RunUntilIdle();
  EXPECT_EQ(Selection(edit), std::make_pair(23, 23));
  hl::PressKey(VK_END);
  hl::RunUntilIdle();
  EXPECT_EQ(Selection(edit), std::make_pair(39, 39)) << "End stops before the row's wrapped space";
  hl::PressKey(VK_HOME);
  hl::RunUntilIdle();
  EXPECT_EQ(Selection(edit), std::make_pair(20, 20));
  // Shift keeps the anchor at 20 while the caret runs to 0, and the selection is reported lower
  // end first.
  hl::PressKey(VK_HOME, KEYMOD_CONTROL | KEYMOD_SHIFT);
  hl::RunUntilIdle();
  EXPECT_EQ(Selection(edit), std::make_pair(0, 20));
  const std::string screen = hl::ScreenText();
  EXPECT_NE(screen.find("the quick brown fox"), std::string::npos);
  EXPECT_NE(screen.find("jumps over the lazy"), std::string::npos);
  EXPECT_EQ(screen.find("fox jumps"), std::string::npos) << "the row was not wrapped";

  // A word longer than the row is cut where the row ends; a sideways-scrolling edit keeps one
  // line.
  HWND word = Make(ES_MULTILINE, "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(SendMessage(word, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(word, EM_LINEINDEX, 1, 0), 20);
  HWND wide = Make(ES_MULTILINE | ES_AUTOHSCROLL, "the quick brown fox jumps over the lazy dog");
  EXPECT_EQ(SendMessage(wide, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(WrappedEdits, TheCaretStaysInSightAndPastedLineBreaksStay) {
  HWND edit = Make(ES_MULTILINE);
  OpenClipboard(edit);
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  std::strcpy(static_cast<char*>(GlobalLock(block)), "one\r\ntwo\r\n");
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  // One clipboard block serves all three pastes, since pasting does not use it up.
  for (int i = 0; i < 3; ++i) SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(hl::TextOf(edit), "one\r\ntwo\r\none\r\ntwo\r\none\r\ntwo\r\n");
  // Seven rows in three: the caret's row is the last one shown.
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
  // A page is three rows, so the caret goes from row 6 to row 3. The index -1 asks for the line
  // the caret is on.
  hl::PressKey(VK_PRIOR);
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 3);
  hl::PressKey(VK_END, KEYMOD_CONTROL);
  hl::RunUntilIdle();
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 4);
}

}  // namespace

// The EDIT class: single-line and multi-line text with a selection, masked entry, a length
// limit, cut, copy, paste and clear. The text lives in the window's text, so WM_GETTEXT and
// WM_GETTEXTLENGTH are the default ones. Lines of a multi-line edit end with "\r\n"; one
// without ES_AUTOHSCROLL wraps them at word boundaries to its width, and its EM_LINE* messages
// count the rows shown, as a wrapping edit does.
//
// EM_GETSEL answers the start in the low word and the end in the high word; EM_SETSEL takes
// them the same way in lParam (an end of 0xFFFF or beyond the text means the end, a start of
// 0xFFFF removes the selection).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform/kernel/memory.h"
#include "platform/user/clipboard.h"
#include "platform/user/control_paint.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Runs an edit control over the text in its window record, with the selection, scroll position and
// flags in an EditState. EditProc receives the messages and hands the work to the helpers. Typing,
// pasting, deleting and EM_REPLACESEL meet in ReplaceSelection, which ends in Changed to scroll,
// repaint and notify the parent; Select and MoveCaret only move the selection. Positions are byte
// offsets into the text, and LayoutRows works out the rows anew for each use, so there is no
// stored layout to keep in step.
constexpr int kDefaultLimit = 30000;
// Text within this length has offsets below 0xFFFF, the value EM_SETSEL reads as a marker.
constexpr int kLargestLimit = 0xFFFE;

struct EditState : ControlState {
  int anchor = 0;  // where the selection began
  int caret = 0;   // where it ends; the caret
  // Holds for typing and pasting only; WM_SETTEXT and EM_REPLACESEL do not check it.
  int limit = kDefaultLimit;
  // Counts rows as LayoutRows gives them, so in a wrapping edit it is not the number of a line of
  // the text.
  int first_line = 0;
  int first_column = 0;
  // Set by each change made through ReplaceSelection; WM_SETTEXT clears it, and EM_SETMODIFY sets
  // it either way.
  bool modified = false;
  bool focused = false;
  // When not 0, it is drawn in place of each character and stops copying to the clipboard.
  char password = 0;
  bool read_only = false;
};

Window* W(HWND edit) { return FindWindowRecord(edit); }
// The record is used without a check, so the handle must belong to a living window. The reference
// is to the stored text itself, and changes through it bypass the caret and the notifications.
std::string& Text(HWND edit) { return W(edit)->text; }
bool Multiline(HWND edit) { return (W(edit)->style & ES_MULTILINE) != 0; }
int Length(HWND edit) { return static_cast<int>(Text(edit).size()); }
// The anchor lies after the caret when the selection was extended backwards, so code that needs
// the range in order uses SelStart and SelEnd. The end is exclusive.
int SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
int SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }

// Line starts of the text; a line ends at "\r\n" or at "\n".
std::vector<int> LineStarts(const std::string& text) {
  std::vector<int> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(static_cast<int>(i + 1));
  return starts;
}

int LineLength(const std::string& text, const std::vector<int>& starts, int line) {
  int start = starts[line];
  // Stops before the '\n', and the next step drops a '\r' as well: in "ab\r\ncd" the second line
  // starts at 4, end becomes 3, then 2, and the length is 2.
  int end = line + 1 < static_cast<int>(starts.size()) ? starts[line + 1] - 1 : static_cast<int>(text.size());
  if (end > start && text[end - 1] == '\r') --end;
  return end - start;
}

// The rows the text shows on: its lines, each wrapped to the width when the edit wraps.
struct Rows {
  // The three vectors run in parallel, one entry a row; Add keeps them the same length.
  std::vector<int> starts;
  std::vector<int> lengths;  // the characters shown, without the line end
  std::vector<bool> soft;    // the row ends where the line wraps
  int Count() const { return static_cast<int>(starts.size()); }
  int RowOf(int index) const {
    // The first start beyond the index belongs to the next row, so one less is the row wanted.
    // With starts 0, 4 and 10, index 4 is on row 1: a place where a row wraps counts as the start
    // of the next. The index must not be negative.
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
  }
  // The last place of the caret on the row: the next row begins where a wrapped row ends.
  int Last(int row) const { return starts[row] + lengths[row] - (soft[row] ? 1 : 0); }
  void Add(int start, int length, bool wrapped) {
    starts.push_back(start);
    lengths.push_back(length);
    soft.push_back(wrapped);
  }
};

bool Wraps(HWND edit) { return Multiline(edit) && !(W(edit)->style & ES_AUTOHSCROLL); }

Rows LayoutRows(HWND edit) {
  const std::string& text = Text(edit);
  const std::vector<int> starts = LineStarts(text);
  // Without wrapping no line exceeds this width, so each line becomes one row.
  int width = INT_MAX;
  if (Wraps(edit)) {
    RECT client;
    GetClientRect(edit, &client);
    // At least one column, or the wrapping loop would make no progress in a very narrow control.
    width = std::max(1, static_cast<int>(client.right) / gdi::kCellWidth);
  }
  Rows rows;
  for (int line = 0; line < static_cast<int>(starts.size()); ++line) {
    int at = starts[line];
    const int end = at + LineLength(text, starts, line);
    // At width 8, "the quick fox" gives "the " at 0, "quick " at 4 and "fox" at 10; the space at a
    // wrap stays on the row it ends.
    while (end - at > width) {
      // After the last space that fits; a word longer than the row is cut where the row ends.
      int cut = at + width;
      while (cut > at && text[cut - 1] != ' ') --cut;
      if (cut == at) cut = at + width;
      rows.Add(at, cut - at, true);
      at = cut;
    }
    // Added even when nothing is left, so an empty line has its row and the layout is never empty.
    rows.Add(at, end - at, false);
  }
  return rows;
}

// The pixel row the text starts at: a single line sits in the middle of the control, so that
// it shares its screen row with a label beside it.
int TextTop(HWND edit) {
  if (Multiline(edit)) return 0;
  RECT client;
  GetClientRect(edit, &client);
  // With cells 16 pixels high, a control of 24 pixels starts its text at 4; one lower than a cell
  // starts at 0.
  return std::max(0, (client.bottom - gdi::kCellHeight) / 2);
}

// Puts the caret where the text's caret is, while the edit has the focus.
void PlaceCaret(HWND edit, const EditState& s) {
  if (!s.focused) return;
  const Rows rows = LayoutRows(edit);
  int line = rows.RowOf(s.caret);
  int column = s.caret - rows.starts[line];
  SetCaretPos((column - s.first_column) * gdi::kCellWidth,
              Multiline(edit) ? (line - s.first_line) * gdi::kCellHeight : TextTop(edit));
}

// Scrolls by the least that brings the caret into view, then places it. The order matters, because
// PlaceCaret works from first_line and first_column.
void KeepCaretVisible(HWND edit, EditState& s) {
  RECT client;
  GetClientRect(edit, &client);
  int columns = std::max(1, client.right / gdi::kCellWidth);
  int rows = std::max(1, client.bottom / gdi::kCellHeight);
  const Rows layout = LayoutRows(edit);
  int line = layout.RowOf(s.caret);
  int column = s.caret - layout.starts[line];
  if (Multiline(edit)) {
    if (line < s.first_line) s.first_line = line;
    // Makes the caret's row the last one shown: with 5 rows visible and the caret on row 7,
    // first_line becomes 3.
    if (line >= s.first_line + rows) s.first_line = line - rows + 1;
  }
  if (Wraps(edit)) {
    s.first_column = 0;  // every row fits
  } else {
    if (column < s.first_column) s.first_column = column;
    // The caret needs a cell of its own after the last character, so in a field of 20 columns a
    // caret at column 20 scrolls by one.
    if (column >= s.first_column + columns) s.first_column = column - columns + 1;
  }
  PlaceCaret(edit, s);
}

void Changed(HWND edit, EditState& s, bool notify) {
  s.modified = true;
  KeepCaretVisible(edit, s);
  InvalidateRect(edit, nullptr, TRUE);
  // Comes last, so a parent that reads the control while handling EN_CHANGE finds the new text and
  // caret.
  if (notify) NotifyParent(edit, EN_CHANGE);
}

// Clamps both ends but keeps their order, so the caret may lie before the anchor.
void Select(HWND edit, EditState& s, int anchor, int caret) {
  int length = Length(edit);
  s.anchor = std::clamp(anchor, 0, length);
  s.caret = std::clamp(caret, 0, length);
  KeepCaretVisible(edit, s);
  InvalidateRect(edit, nullptr, TRUE);
}

// Replaces the selection with `insert`. With `limited` (typing, pasting) only as much as the
// limit leaves room for goes in; returns false when something had to be left out.
bool ReplaceSelection(HWND edit, EditState& s, std::string insert, bool limited) {
  std::string& text = Text(edit);
  int start = SelStart(s);
  int end = SelEnd(s);
  bool complete = true;
  if (limited) {
    // The selected text is about to go, so its room counts as free: with a limit of 10, a text of
    // 8 and 3 selected, 5 more fit.
    int room = s.limit - (static_cast<int>(text.size()) - (end - start));
    if (room < static_cast<int>(insert.size())) {
      // Room is negative when the text was already set longer than the limit; then nothing is
      // inserted, but the selection is still removed.
      insert.resize(std::max(room, 0));
      complete = false;
    }
  }
  if (!Multiline(edit)) {
    // A single line keeps no line breaks.
    insert.erase(std::remove_if(insert.begin(), insert.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 insert.end());
  }
  text.replace(start, end - start, insert);
  // Leaves no selection, with the caret after the inserted text.
  s.anchor = s.caret = start + static_cast<int>(insert.size());
  Changed(edit, s, true);
  return complete;
}

void CopyToClipboard(HWND edit, const EditState& s) {
  // Masked text never goes to the clipboard, and an empty selection leaves the clipboard's
  // contents alone.
  if (s.password != 0 || SelStart(s) == SelEnd(s)) return;
  std::string part = Text(edit).substr(SelStart(s), SelEnd(s) - SelStart(s));
  // One byte more than the text, for the terminating zero that CF_TEXT needs.
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, static_cast<DWORD>(part.size() + 1));
  if (block == 0) return;
  std::memcpy(GlobalLock(block), part.c_str(), part.size() + 1);
  GlobalUnlock(block);
  if (OpenClipboard(edit)) {
    EmptyClipboard();
    // From here the block belongs to the clipboard, so it is freed only on the path where the
    // clipboard could not be opened.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
  } else {
    GlobalFree(block);
  }
}

void Paste(HWND edit, EditState& s) {
  if (s.read_only || !OpenClipboard(edit)) return;
  HGLOBAL block = GetClipboardData(CF_TEXT);
  std::string text;
  if (block != 0) {
    const char* bytes = static_cast<const char*>(GlobalLock(block));
    // Bounded by the block's size, in case the data has no terminating zero. The text is copied
    // because the block remains the clipboard's.
    if (bytes != nullptr) text.assign(bytes, strnlen(bytes, GlobalSize(block)));
    GlobalUnlock(block);
  }
  // Closed before the text is replaced, because EN_CHANGE runs the parent's code, which may want
  // the clipboard itself.
  CloseClipboard();
  if (!text.empty() && !ReplaceSelection(edit, s, text, true)) MessageBeep(0);
}

void Clear(HWND edit, EditState& s) {
  // With nothing selected it returns early, so the parent hears no EN_CHANGE and the modified flag
  // stays as it was.
  if (s.read_only || SelStart(s) == SelEnd(s)) return;
  ReplaceSelection(edit, s, "", false);
}

void MoveCaret(HWND edit, EditState& s, int to, bool extend) {
  int length = Length(edit);
  to = std::clamp(to, 0, length);
  s.caret = to;
  // When extending, the anchor stays and the selection runs from it to the new caret.
  if (!extend) s.anchor = to;
  KeepCaretVisible(edit, s);
  InvalidateRect(edit, nullptr, TRUE);
}

void KeyDown(HWND edit, EditState& s, WPARAM key) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool control = GetKeyState(VK_CONTROL) < 0;
  const std::string& text = Text(edit);
  const Rows rows = LayoutRows(edit);
  int line = rows.RowOf(s.caret);
  int column = s.caret - rows.starts[line];
  // Keeps the caret's column on another row, or stops at that row's last place if it is shorter.
  // The column is taken from the caret at each key, so passing through a short row loses the old
  // one.
  auto to_line = [&](int target) {
    target = std::clamp(target, 0, rows.Count() - 1);
    return std::min(rows.starts[target] + column, rows.Last(target));
  };
  switch (key) {
    case VK_LEFT: {
      int to = s.caret - 1;
      // Steps over "\r\n" as one: in "a\r\nb" the caret goes from 3 to 1. At the start of the
      // text, to is -1, which the first test guards and MoveCaret clamps to 0.
      if (to > 0 && text[to] == '\n' && text[to - 1] == '\r') --to;
      MoveCaret(edit, s, to, shift);
      break;
    }
    case VK_RIGHT: {
      int to = s.caret + 1;
      if (s.caret < Length(edit) && text[s.caret] == '\r' && to < Length(edit) && text[to] == '\n') ++to;
      MoveCaret(edit, s, to, shift);
      break;
    }
    case VK_HOME:
      MoveCaret(edit, s, control ? 0 : rows.starts[line], shift);
      break;
    case VK_END:
      MoveCaret(edit, s, control ? Length(edit) : rows.Last(line), shift);
      break;
    case VK_UP:
      if (Multiline(edit)) MoveCaret(edit, s, to_line(line - 1), shift);
      break;
    case VK_DOWN:
      if (Multiline(edit)) MoveCaret(edit, s, to_line(line + 1), shift);
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      if (!Multiline(edit)) break;
      RECT client;
      GetClientRect(edit, &client);
      int page = std::max(1, client.bottom / gdi::kCellHeight);
      MoveCaret(edit, s, to_line(line + (key == VK_PRIOR ? -page : page)), shift);
      break;
    }
    case VK_DELETE:
      if (s.read_only) break;
      if (shift) {  // Shift+Del cuts
        CopyToClipboard(edit, s);
        Clear(edit, s);
      } else if (SelStart(s) != SelEnd(s)) {
        Clear(edit, s);
      } else if (s.caret < Length(edit)) {
        int count =
            (text[s.caret] == '\r' && s.caret + 1 < Length(edit) && text[s.caret + 1] == '\n') ? 2 : 1;
        // Selects the character or the "\r\n" pair after the caret, so that ReplaceSelection with
        // nothing deletes it.
        s.anchor = s.caret + count;
        ReplaceSelection(edit, s, "", false);
      }
      break;
    case VK_INSERT:
      if (control)
        CopyToClipboard(edit, s);
      else if (shift)
        Paste(edit, s);
      break;
    default:
      break;
  }
}

void Char(HWND edit, EditState& s, BYTE c) {
  DWORD style = W(edit)->style;
  // Tested before read_only, since copying is allowed in a read-only edit.
  if (c == 3) return CopyToClipboard(edit, s);  // Ctrl+C
  if (s.read_only) return;
  if (c == 24) {  // Ctrl+X
    CopyToClipboard(edit, s);
    return Clear(edit, s);
  }
  if (c == 22) return Paste(edit, s);  // Ctrl+V
  if (c == VK_BACK) {
    if (SelStart(s) == SelEnd(s)) {
      if (s.caret == 0) return;
      const std::string& text = Text(edit);
      int from = s.caret - 1;
      if (from > 0 && text[from] == '\n' && text[from - 1] == '\r') --from;
      // Backspace without a selection selects what lies before the caret, a "\r\n" pair whole, and
      // deletes it as a selection.
      s.anchor = from;
    }
    ReplaceSelection(edit, s, "", false);
    return;
  }
  std::string insert;
  if (c == '\r') {
    if (!Multiline(edit)) return;
    insert = "\r\n";
  } else if (c == '\t') {
    if (!Multiline(edit)) return;
    insert = "\t";
  } else if (c < ' ' || c == 0x7F) {
    return;
  } else {
    char ch = static_cast<char>(c);
    if (style & ES_UPPERCASE) ch = static_cast<char>(toupper(c));
    if (style & ES_LOWERCASE) ch = static_cast<char>(tolower(c));
    insert = std::string(1, ch);
  }
  // The beep tells the user that the limit left no room for the character.
  if (!ReplaceSelection(edit, s, insert, true)) MessageBeep(0);
}

void Paint(HWND edit, EditState& s) {
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginControlPaint(edit, CTLCOLOR_EDIT, &ps, &client);
  if (dc == 0) return;
  const std::string& text = Text(edit);
  const Rows layout = LayoutRows(edit);
  int rows = Multiline(edit) ? std::max(1, client.bottom / gdi::kCellHeight) : 1;
  int columns = client.right / gdi::kCellWidth;
  const int top = TextTop(edit);
  // The selection is hidden while the focus is elsewhere, unless ES_NOHIDESEL asks for it to stay.
  bool show_selection = s.focused || (W(edit)->style & ES_NOHIDESEL);
  // A bordered field shows as an underlined stretch: the terminal has no room for a frame.
  HFONT underlined = 0;
  HGDIOBJ old_font = 0;
  if (W(edit)->style & WS_BORDER) {
    LOGFONT font;
    GetObject(GetStockObject(SYSTEM_FONT), sizeof font, &font);
    font.lfUnderline = 1;
    underlined = CreateFontIndirect(&font);
    old_font = SelectObject(dc, underlined);
    // Blanks in the underlined font draw the line across the whole width, also where there is no
    // text. The text is drawn over them in the same font.
    std::string blanks(static_cast<size_t>(std::max(columns, 0)), ' ');
    for (int row = 0; row < rows; ++row)
      TextOut(dc, 0, top + row * gdi::kCellHeight, blanks.data(), static_cast<int>(blanks.size()));
  }
  for (int row = 0; row < rows; ++row) {
    int line = s.first_line + row;
    if (line >= layout.Count()) break;
    int length = layout.lengths[line];
    for (int x = 0; x < columns; ++x) {
      int column = s.first_column + x;
      if (column >= length) break;
      int index = layout.starts[line] + column;
      char c = s.password != 0 ? s.password : text[index];
      if (c == '\t') c = ' ';
      bool selected = show_selection && index >= SelStart(s) && index < SelEnd(s);
      // Each character is drawn on its own, because the colours can change at any position where
      // the selection begins or ends.
      COLORREF fg = SetTextColor(dc, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
      COLORREF bg = SetBkColor(dc, selected ? RGB(0, 0, 0) : RGB(255, 255, 255));
      TextOut(dc, x * gdi::kCellWidth, top + row * gdi::kCellHeight, &c, 1);
      SetTextColor(dc, fg);
      SetBkColor(dc, bg);
    }
  }
  if (underlined != 0) {
    // The old font goes back first, since a font still selected into a device context must not be
    // deleted.
    SelectObject(dc, old_font);
    DeleteObject(underlined);
  }
  EndControlPaint(edit, &ps);
}

}  // namespace

LRESULT EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  EditState* s = ControlStateOf<EditState>(edit);
  if (s == nullptr) return 0;
  switch (message) {
    case WM_CREATE: {
      DWORD style = W(edit)->style;
      if (style & ES_PASSWORD) s->password = '*';
      s->read_only = (style & ES_READONLY) != 0;
      if (!Multiline(edit)) {
        std::string& text = Text(edit);
        // Text given at creation does not pass through ReplaceSelection, so its line breaks are
        // removed here.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   text.end());
      }
      return 0;
    }
    case WM_SETTEXT:
      // The default handling stores the text first; what follows adjusts the stored copy.
      DefWindowProc(edit, message, wparam, lparam);
      if (!Multiline(edit)) {
        std::string& text = Text(edit);
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   text.end());
      }
      // The old offsets may lie beyond the end of the new text, so selection and scroll position
      // start over.
      s->anchor = s->caret = 0;
      s->first_line = s->first_column = 0;
      s->modified = false;
      InvalidateRect(edit, nullptr, TRUE);
      NotifyParent(edit, EN_CHANGE);
      return TRUE;
    case WM_GETDLGCODE: {
      // Tab is not among the wanted keys, so in a dialog it moves the focus on even from a
      // multi-line edit.
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const MSG* msg = reinterpret_cast<const MSG*>(lparam);
      // Enter is claimed only for its own key-down message, so that the default button keeps it
      // otherwise. The null test is needed because the dialog code also asks with lparam 0.
      if (Multiline(edit) && (W(edit)->style & ES_WANTRETURN) && msg != nullptr &&
          msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        code |= DLGC_WANTMESSAGE;
      return code;
    }
    case EM_GETSEL:
      return MAKELONG(static_cast<WORD>(SelStart(*s)), static_cast<WORD>(SelEnd(*s)));
    case EM_SETSEL: {
      WORD start = LOWORD(static_cast<uint32_t>(lparam));
      WORD end = HIWORD(static_cast<uint32_t>(lparam));
      if (start == 0xFFFF) {
        // Drops the selection and leaves the caret where it is.
        Select(edit, *s, s->caret, s->caret);
        return TRUE;
      }
      int length = Length(edit);
      int e = end == 0xFFFF ? length : std::min<int>(end, length);
      // The start becomes the anchor and the end the caret: 0 and 0xFFFF on a text of 14
      // characters select 0 to 14, with the caret at 14.
      Select(edit, *s, std::min<int>(start, length), e);
      return TRUE;
    }
    case EM_REPLACESEL:
      // Neither the limit nor read_only is checked here; both restrain the user, not the program.
      ReplaceSelection(edit, *s, lparam != 0 ? reinterpret_cast<const char*>(lparam) : "", false);
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit, not for an empty field. Text already longer is not cut.
      s->limit = wparam == 0 ? kLargestLimit : std::min<int>(wparam, kLargestLimit);
      return 0;
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wparam != 0;
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(LayoutRows(edit).Count());
    case EM_LINEINDEX: {
      const Rows rows = LayoutRows(edit);
      int line = static_cast<int16_t>(wparam);
      // The word 0xFFFF reads as -1 and means the row with the caret.
      if (line == -1) line = rows.RowOf(s->caret);
      return line >= 0 && line < rows.Count() ? rows.starts[line] : -1;
    }
    case EM_LINELENGTH: {
      const Rows rows = LayoutRows(edit);
      int index = static_cast<int16_t>(wparam);
      if (index == -1) {
        // The characters of the lines the selection touches that are not selected.
        int first = rows.RowOf(SelStart(*s));
        int last = rows.RowOf(SelEnd(*s));
        // What lies before the selection on its first row plus what lies after it on its last: in
        // "hello world" with 2 to 5 selected, 2 + (11 - 5) = 8.
        return (SelStart(*s) - rows.starts[first]) + (rows.starts[last] + rows.lengths[last] - SelEnd(*s));
      }
      index = std::clamp(index, 0, Length(edit));
      return rows.lengths[rows.RowOf(index)];
    }
    case EM_LINEFROMCHAR: {
      int index = static_cast<int16_t>(wparam);
      if (index == -1) index = s->caret;
      return LayoutRows(edit).RowOf(std::clamp(index, 0, Length(edit)));
    }
    case EM_GETLINE: {
      const Rows rows = LayoutRows(edit);
      int line = static_cast<int16_t>(wparam);
      char* buffer = reinterpret_cast<char*>(lparam);
      if (buffer == nullptr || line < 0 || line >= rows.Count()) return 0;
      // The caller puts the buffer's size in its first two bytes, low byte first, so it must be
      // read before the text overwrites it.
      WORD room = static_cast<WORD>(static_cast<BYTE>(buffer[0]) | (static_cast<BYTE>(buffer[1]) << 8));
      int length = std::min<int>(rows.lengths[line], room);
      // No terminating zero is written; the caller must use the returned length.
      std::memcpy(buffer, Text(edit).data() + rows.starts[line], length);
      return length;
    }
    case EM_LINESCROLL: {
      // Signed, so negative counts scroll back towards the start.
      int lines = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam)));
      int columns = static_cast<int16_t>(HIWORD(static_cast<uint32_t>(lparam)));
      int count = LayoutRows(edit).Count();
      s->first_line = std::clamp(s->first_line + lines, 0, std::max(count - 1, 0));
      s->first_column = std::max(s->first_column + columns, 0);
      InvalidateRect(edit, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETFIRSTVISIBLELINE:
      return s->first_line;
    case EM_SETPASSWORDCHAR:
      s->password = static_cast<char>(wparam);
      InvalidateRect(edit, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      // The cast keeps a character above 127 from coming back as a negative number.
      return static_cast<BYTE>(s->password);
    case EM_SETREADONLY:
      s->read_only = wparam != 0;
      // The style bit follows the flag, so code that looks at the window's style sees the same
      // state.
      if (s->read_only)
        W(edit)->style |= ES_READONLY;
      else
        W(edit)->style &= ~ES_READONLY;
      return TRUE;
    case EM_CANUNDO:
      // No earlier text is kept, so undo is never on offer and the undo messages do nothing.
      return FALSE;
    case EM_UNDO:
    case WM_UNDO:
    case EM_EMPTYUNDOBUFFER:
      return 0;
    case WM_CUT:
      CopyToClipboard(edit, *s);
      Clear(edit, *s);
      return 0;
    case WM_COPY:
      CopyToClipboard(edit, *s);
      return 0;
    case WM_PASTE:
      Paste(edit, *s);
      return 0;
    case WM_CLEAR:
      Clear(edit, *s);
      return 0;
    case WM_KEYDOWN:
      KeyDown(edit, *s, wparam);
      return 0;
    case WM_CHAR:
      Char(edit, *s, static_cast<BYTE>(wparam));
      return 0;
    case WM_SETFOCUS:
      // Must be set before PlaceCaret, which does nothing without the focus. The caret is created,
      // then placed, then shown, so it does not appear at an old position.
      s->focused = true;
      CreateCaret(edit, 0, 1, gdi::kCellHeight);
      PlaceCaret(edit, *s);
      ShowCaret(edit);
      InvalidateRect(edit, nullptr, TRUE);
      NotifyParent(edit, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      DestroyCaret();
      InvalidateRect(edit, nullptr, TRUE);
      NotifyParent(edit, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Taking the focus first creates the caret, so that MoveCaret below can place it.
      SetFocus(edit);
      const Rows rows = LayoutRows(edit);
      int y = static_cast<int16_t>(HIWORD(static_cast<uint32_t>(lparam))) - TextTop(edit);
      // A click above the text counts as one on the first visible row.
      int row = std::max(y, 0) / gdi::kCellHeight;
      int column = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam))) / gdi::kCellWidth;
      int line = std::clamp(s->first_line + row, 0, rows.Count() - 1);
      // A click to the right of the text goes to the row's last caret place.
      int at = std::min(rows.starts[line] + s->first_column + column, rows.Last(line));
      MoveCaret(edit, *s, at, GetKeyState(VK_SHIFT) < 0);
      return 0;
    }
    case WM_PAINT:
      Paint(edit, *s);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, leaving the drawing to WM_PAINT.
      return 1;
    case WM_ENABLE:
      InvalidateRect(edit, nullptr, TRUE);
      return 0;
    case WM_SETCURSOR:
      SetCursor(LoadCursor(0, IDC_IBEAM));
      return TRUE;
    default:
      return DefWindowProc(edit, message, wparam, lparam);
  }
}

}  // namespace platform::user

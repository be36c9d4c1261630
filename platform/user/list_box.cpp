// The LISTBOX class: lines of text kept sorted or in insertion order, single or multiple
// selection, the notifications LBN_SELCHANGE and LBN_DBLCLK (with LBS_NOTIFY), and redraw on
// and off through WM_SETREDRAW.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/user/control_paint.h"
#include "platform/user/gap_vector.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// Room for a full mailbox list: 32,768 messages (entry indexes 0 to 32,767) and the blank line
// that ends it.
constexpr int kMostLines = 0x8001;

// The selected flag counts only in a list with multiple selection. A single-selection list keeps
// its one choice in ListState::current and leaves the flags alone.
struct Line {
  std::string text;
  bool selected = false;
  LPARAM data = 0;
};

// current, caret and top are indexes into lines, so whatever inserts or deletes a line has to move
// them along with it. The gap vector keeps a long run of additions or deletions cheap.
struct ListState : ControlState {
  GapVector<Line> lines;
  int current = -1;  // the selected line of a single-selection list
  int caret = 0;     // the line with the focus
  // Index of the line drawn in the first row.
  int top = 0;
  bool focused = false;
};

// A list without a window record reads as having no styles at all. Notify then stays silent, which
// matters in a double click: the parent hears LBN_SELCHANGE first and may destroy the list before
// LBN_DBLCLK is due.
DWORD StyleOf(HWND list) {
  Window* w = FindWindowRecord(list);
  return w != nullptr ? w->style : 0;
}

// Both styles get the same treatment here: each line has its own flag, and a click toggles it.
bool Multiple(HWND list) { return (StyleOf(list) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int Count(const ListState& s) { return static_cast<int>(s.lines.size()); }

// Counts whole rows only, as the division drops a partly visible one. The floor of 1 keeps page
// moves and ShowLine working in a window lower than one cell.
int VisibleRows(HWND list) {
  RECT client;
  GetClientRect(list, &client);
  return std::max(1, client.bottom / gdi::kCellHeight);
}

void Changed(HWND list) { InvalidateRect(list, nullptr, TRUE); }

void Notify(HWND list, WORD code) {
  if (StyleOf(list) & LBS_NOTIFY) NotifyParent(list, code);
}

void ShowLine(HWND list, ListState& s, int index) {
  int rows = VisibleRows(list);
  if (index < s.top) s.top = index;
  if (index >= s.top + rows) s.top = index - rows + 1;
  if (s.top < 0) s.top = 0;
}

bool Valid(const ListState& s, int index) { return index >= 0 && index < Count(s); }

// The first line after `start` (wrapping round) whose text begins with, or equals, `text`;
// letter case is ignored.
int Find(const ListState& s, int start, const char* text, bool exact) {
  int count = Count(s);
  if (count == 0 || text == nullptr) return LB_ERR;
  size_t length = std::strlen(text);
  if (start < -1 || start >= count) start = -1;
  // The start line itself comes last, at step == count. With 4 lines and start 2 the order is 3,
  // 0, 1, 2, so a lone match is still found when the search starts on it.
  for (int step = 1; step <= count; ++step) {
    int i = (start + step) % count;
    const std::string& line = s.lines[i].text;
    bool match = exact ? strcasecmp(line.c_str(), text) == 0
                       : line.size() >= length && strncasecmp(line.c_str(), text, length) == 0;
    if (match) return i;
  }
  return LB_ERR;
}

// The index must lie between 0 and Count(s), and the callers check the limit on lines beforehand.
// A null text is stored as an empty line.
int Insert(HWND list, ListState& s, int index, const char* text) {
  Line line;
  line.text = text != nullptr ? text : "";
  s.lines.insert(index, std::move(line));
  // The selection stays with its line, not its number. With nothing selected, current is -1, which
  // is below every index and so stays put.
  if (s.current >= index) ++s.current;
  // The count already includes the new line. Without the test for more than one, the first line
  // put into an empty list would push the caret from 0 to 1, past the end.
  if (s.caret >= index && Count(s) > 1) ++s.caret;
  Changed(list);
  return index;
}

void MoveTo(HWND list, ListState& s, int index, bool notify) {
  int count = Count(s);
  if (count == 0) return;
  // Callers pass targets beyond either end, such as from - rows, and rely on this to stop at the
  // first or last line.
  index = std::clamp(index, 0, count - 1);
  s.caret = index;
  bool changed = false;
  // With multiple selection only the caret moves, so changed stays false and the parent hears
  // nothing.
  if (!Multiple(list)) {
    changed = s.current != index;
    s.current = index;
  }
  ShowLine(list, s, index);
  Changed(list);
  // Last: the parent may destroy the list while it hears of the change.
  if (notify && changed) Notify(list, LBN_SELCHANGE);
}

// The scroll bar shows while there are more lines than rows.
bool HasScrollBar(HWND list, const ListState& s) {
  return (StyleOf(list) & WS_VSCROLL) && Count(s) > VisibleRows(list) && VisibleRows(list) >= 3;
}

void Paint(HWND list, ListState& s) {
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginControlPaint(list, CTLCOLOR_LISTBOX, &ps, &client);
  if (dc == 0) return;
  int rows = VisibleRows(list);
  bool multiple = Multiple(list);
  bool bar = HasScrollBar(list, s);
  int width = bar ? client.right - gdi::kCellWidth : client.right;
  for (int row = 0; row < rows && s.top + row < Count(s); ++row) {
    int i = s.top + row;
    std::string text;
    for (char c : s.lines[i].text) {
      // A tab fills up to the next multiple of 8 columns, counted in the expanded text: after 3
      // characters it adds 5 spaces, after 8 it adds 8.
      if (c == '\t')
        text.append(8 - text.size() % 8, ' ');
      else
        text += c;
    }
    bool selected = multiple ? s.lines[i].selected : i == s.current;
    // The line with the focus in a list of many selections shows underlined.
    bool caret = multiple && s.focused && i == s.caret;
    HFONT underlined = 0;
    HGDIOBJ old_font = 0;
    if (caret) {
      LOGFONT font;
      GetObject(GetStockObject(SYSTEM_FONT), sizeof font, &font);
      font.lfUnderline = 1;
      underlined = CreateFontIndirect(&font);
      old_font = SelectObject(dc, underlined);
    }
    DrawRow(dc, row * gdi::kCellHeight, width, text, selected);
    if (caret) {
      // The old font goes back first, because a GDI object must not be deleted while it is
      // selected into a device context.
      SelectObject(dc, old_font);
      DeleteObject(underlined);
    }
  }
  EndControlPaint(list, &ps);
  if (bar) DrawVerticalScrollBar(list, s.top, Count(s), rows);
  if (StyleOf(list) & WS_BORDER) DrawBorderAround(list);  // an empty list still shows where it is
}

LRESULT Message(HWND list, ListState& s, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the low 16 bits count, read as signed, so a caller's 0xFFFF arrives as -1.
  const int index = static_cast<int16_t>(wparam);
  const bool multiple = Multiple(list);
  const char* text = reinterpret_cast<const char*>(lparam);
  switch (message) {
    case LB_ADDSTRING: {
      int at = Count(s);
      if (StyleOf(list) & LBS_SORT) {
        const char* t = text != nullptr ? text : "";
        // The first line that sorts after the text: a binary search over the sorted lines.
        int low = 0;
        int high = Count(s);
        while (low < high) {
          const int middle = low + (high - low) / 2;
          // Equal texts move low past them, so a new line lands after those already there. Adding
          // "b" to a, B, c: middle 1 compares equal and low becomes 2, then middle 2 sorts later
          // and high becomes 2, so it goes in at 2. The search needs the lines to be in this same
          // order, letter case ignored.
          if (strcasecmp(t, s.lines[middle].text.c_str()) >= 0) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
        at = low;
      }
      if (Count(s) >= kMostLines) return LB_ERRSPACE;
      return Insert(list, s, at, text);
    }
    case LB_INSERTSTRING:
      // -1 appends, in a sorted list too: the index given here decides the place, not LBS_SORT.
      if (index == -1) return Insert(list, s, Count(s), text);
      if (index < 0 || index > Count(s)) return LB_ERR;
      if (Count(s) >= kMostLines) return LB_ERRSPACE;
      return Insert(list, s, index, text);
    case LB_DELETESTRING:
      if (!Valid(s, index)) return LB_ERR;
      s.lines.erase(index);
      // Deleting the selected line leaves no selection rather than passing it to a neighbour, and
      // the parent is not notified.
      if (s.current == index)
        s.current = -1;
      else if (s.current > index)
        --s.current;
      if (s.caret > index) --s.caret;
      s.caret = std::clamp(s.caret, 0, std::max(Count(s) - 1, 0));
      s.top = std::clamp(s.top, 0, std::max(Count(s) - 1, 0));
      Changed(list);
      return Count(s);
    case LB_RESETCONTENT:
      s.lines.clear();
      s.current = -1;
      s.caret = s.top = 0;
      Changed(list);
      return LB_OKAY;
    case LB_GETCOUNT:
      return Count(s);
    case LB_GETTEXT: {
      if (!Valid(s, index)) return LB_ERR;
      char* buffer = reinterpret_cast<char*>(lparam);
      // The size is not checked: the buffer must hold the text and its terminating zero, one byte
      // more than LB_GETTEXTLEN reports.
      if (buffer != nullptr) std::memcpy(buffer, s.lines[index].text.c_str(), s.lines[index].text.size() + 1);
      return static_cast<LRESULT>(s.lines[index].text.size());
    }
    case LB_GETTEXTLEN:
      return Valid(s, index) ? static_cast<LRESULT>(s.lines[index].text.size()) : LB_ERR;
    case LB_SETSEL: {
      if (!multiple) return LB_ERR;
      // Here wparam is the on or off flag, and the line is in the low word of lparam; -1 stands
      // for every line.
      int which = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam)));
      if (which == -1) {
        for (int i = 0; i < Count(s); ++i) s.lines[i].selected = wparam != 0;
      } else {
        if (!Valid(s, which)) return LB_ERR;
        s.lines[which].selected = wparam != 0;
      }
      Changed(list);
      return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
      if (!multiple) return LB_ERR;
      int first = LOWORD(static_cast<uint32_t>(lparam));
      // Cutting the end to the last line keeps the loop inside the list. In an empty list it
      // becomes -1 and the loop does not run.
      int last = std::min(static_cast<int>(HIWORD(static_cast<uint32_t>(lparam))), Count(s) - 1);
      for (int i = first; i <= last; ++i) s.lines[i].selected = wparam != 0;
      Changed(list);
      return LB_OKAY;
    }
    case LB_SETCURSEL:
      if (multiple) return LB_ERR;
      // Any index that names no line clears the selection, and the answer is LB_ERR even when -1
      // was passed to do just that. The caret stays where it was.
      if (index == -1 || !Valid(s, index)) {
        s.current = -1;
        Changed(list);
        return LB_ERR;
      }
      s.current = s.caret = index;
      ShowLine(list, s, index);
      Changed(list);
      return index;
    case LB_GETSEL:
      if (!Valid(s, index)) return LB_ERR;
      return multiple ? (s.lines[index].selected ? 1 : 0) : (index == s.current ? 1 : 0);
    case LB_GETCURSEL:
      // With multiple selection there is no single selected line, so the caret's index is
      // returned, whether or not that line is selected.
      if (multiple) return Count(s) > 0 ? s.caret : LB_ERR;
      return s.current >= 0 ? s.current : LB_ERR;
    case LB_GETSELCOUNT: {
      if (!multiple) return LB_ERR;
      int n = 0;
      for (int i = 0; i < Count(s); ++i) n += s.lines[i].selected ? 1 : 0;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!multiple) return LB_ERR;
      int* out = reinterpret_cast<int*>(lparam);
      int n = 0;
      // wparam is the number of ints the caller's array holds; selected lines beyond that are left
      // out.
      for (int i = 0; i < Count(s) && n < static_cast<int>(wparam); ++i)
        if (s.lines[i].selected) out[n++] = i;
      return n;
    }
    case LB_SELECTSTRING: {
      int found = Find(s, index, text, false);
      if (found == LB_ERR) return LB_ERR;
      // With multiple selection the found line joins those already selected. The parent is not
      // notified in either case, since the program itself asked for the change.
      if (multiple)
        s.lines[found].selected = true;
      else
        s.current = found;
      s.caret = found;
      ShowLine(list, s, found);
      Changed(list);
      return found;
    }
    case LB_FINDSTRING:
      return Find(s, index, text, false);
    case LB_FINDSTRINGEXACT:
      return Find(s, index, text, true);
    case LB_GETTOPINDEX:
      return s.top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list as well. Unlike WM_VSCROLL, this allows a top so
      // near the end that rows below the last line stay blank.
      if (!Valid(s, index) && !(index == 0 && Count(s) == 0)) return LB_ERR;
      s.top = index;
      Changed(list);
      return LB_OKAY;
    case LB_GETITEMDATA:
      return Valid(s, index) ? static_cast<LRESULT>(s.lines[index].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(s, index)) return LB_ERR;
      s.lines[index].data = lparam;
      return LB_OKAY;
    case LB_SETCARETINDEX:
      if (!Valid(s, index)) return LB_ERR;
      s.caret = index;
      ShowLine(list, s, index);
      Changed(list);
      return LB_OKAY;
    case LB_GETCARETINDEX:
      return s.caret;
    default:
      return LB_ERR;
  }
}

// A press of the left button at `lparam`: on the scroll bar it scrolls, on a line it moves the
// caret there and selects the line (toggles it in a multiple-selection list). The second press
// of a double click leaves the line selected and tells of a change only. The line, or -1.
int Press(HWND list, ListState& s, LPARAM lparam, bool second_press) {
  int row = static_cast<int16_t>(HIWORD(static_cast<uint32_t>(lparam))) / gdi::kCellHeight;
  RECT client;
  GetClientRect(list, &client);
  int x = static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam)));
  if (HasScrollBar(list, s) && x >= client.right - gdi::kCellWidth) {
    int code = ScrollBarHit(row, VisibleRows(list), s.top, Count(s), VisibleRows(list));
    // Goes through the list's own WM_VSCROLL, which keeps top in range. A press on the bar returns
    // -1, so a double click there sends no LBN_DBLCLK.
    if (code >= 0) SendMessage(list, WM_VSCROLL, static_cast<WPARAM>(code), 0);
    return -1;
  }
  int i = s.top + row;
  if (!Valid(s, i)) return -1;
  s.caret = i;
  // A first press always counts as a change, even on the line already selected in a
  // single-selection list.
  bool changed = !second_press;
  if (!Multiple(list)) {
    changed = changed || s.current != i;
    s.current = i;
  } else {
    changed = changed || !s.lines[i].selected;
    // If the first press of a double click toggled a selected line off, the second finds it
    // unselected, selects it again and reports that. If the first press selected it, the second
    // changes nothing and only LBN_DBLCLK follows.
    s.lines[i].selected = second_press || !s.lines[i].selected;
  }
  Changed(list);
  // The state is not touched after this call, as the parent may destroy the list in its handler.
  if (changed) Notify(list, LBN_SELCHANGE);
  return i;
}

}  // namespace

LRESULT ListBoxProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  ListState* s = ControlStateOf<ListState>(list);
  if (s == nullptr) return 0;
  // Takes the whole range of list box messages; one that Message has no case for gets LB_ERR, not
  // DefWindowProc.
  if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT)
    return Message(list, *s, message, wparam, lparam);
  const bool multiple = Multiple(list);
  switch (message) {
    case WM_CREATE:
      // The style acts as if the program had turned redraw off itself, so WM_SETREDRAW can turn it
      // on later.
      if (StyleOf(list) & LBS_NOREDRAW) SendMessage(list, WM_SETREDRAW, FALSE, 0);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
      Paint(list, *s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFOCUS:
      s->focused = true;
      Changed(list);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      Changed(list);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(list);
      Press(list, *s, lparam, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      // The press acts as a press, so the line double-clicked is the one selected even where
      // the first press toggled it off.
      SetFocus(list);
      if (Press(list, *s, lparam, true) >= 0) Notify(list, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      int rows = VisibleRows(list);
      // A single-selection list moves from its selected line, or from the caret while nothing is
      // selected.
      int from = multiple ? s->caret : (s->current >= 0 ? s->current : s->caret);
      switch (wparam) {
        case VK_UP:
          MoveTo(list, *s, from - 1, true);
          return 0;
        case VK_DOWN:
          // With nothing selected, Down picks the first line instead of skipping to the one after
          // the caret.
          MoveTo(list, *s, s->current < 0 && !multiple ? 0 : from + 1, true);
          return 0;
        case VK_PRIOR:
          MoveTo(list, *s, from - rows, true);
          return 0;
        case VK_NEXT:
          MoveTo(list, *s, from + rows, true);
          return 0;
        case VK_HOME:
          MoveTo(list, *s, 0, true);
          return 0;
        case VK_END:
          MoveTo(list, *s, Count(*s) - 1, true);
          return 0;
        case VK_SPACE:
          if (multiple && Valid(*s, s->caret)) {
            s->lines[s->caret].selected = !s->lines[s->caret].selected;
            Changed(list);
            Notify(list, LBN_SELCHANGE);
          }
          return 0;
        default:
          return 0;
      }
    }
    case WM_CHAR: {
      // Drops control characters and the space, which WM_KEYDOWN has handled as the toggle key.
      if (wparam <= ' ') return 0;
      char prefix[2] = {static_cast<char>(wparam), 0};
      int start = multiple ? s->caret : s->current;
      // The search starts after the current line, so repeating a letter steps through its matches.
      // In Ann, Bob, Amy with Ann selected, "a" goes to Amy, and "a" again wraps round to Ann.
      int found = Find(*s, start, prefix, false);
      if (found != LB_ERR) MoveTo(list, *s, found, true);
      return 0;
    }
    case WM_VSCROLL: {
      int rows = VisibleRows(list);
      // The highest top that still fills the window: 20 lines in 5 rows give 15, so a page down
      // from 13 reaches 18 and is cut back to 15. It is 0 when everything fits. Scrolling moves
      // neither selection nor caret.
      int last_top = std::max(Count(*s) - rows, 0);
      switch (wparam) {
        case 0:
          s->top -= 1;
          break;  // line up
        case 1:
          s->top += 1;
          break;  // line down
        case 2:
          s->top -= rows;
          break;  // page up
        case 3:
          s->top += rows;
          break;  // page down
        case 6:
          s->top = 0;
          break;  // top
        case 7:
          s->top = last_top;
          break;
        default:
          break;
      }
      s->top = std::clamp(s->top, 0, last_top);
      Changed(list);
      return 0;
    }
    default:
      return DefWindowProc(list, message, wparam, lparam);
  }
}

}  // namespace platform::user

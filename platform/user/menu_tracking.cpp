// Menus in use: the menu bar's layout and drawing, and the menu loop that runs while a person
// works a menu with the keyboard (Alt+letter, F10, the arrows, Enter, Escape; Alt+Space for
// the system menu) or the mouse. The open menu is drawn over the composed screen.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/user/display.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// What drawing, layout and choosing need of one menu item. Selectable decides whether Choose
// accepts an item, not whether it can be highlighted: NextItem passes over separators alone, so a
// greyed item can carry the highlight.
struct ItemView {
  UINT state = 0;
  std::string label;     // without '&' marks and without the shortcut
  std::string shortcut;  // the text after the tab
  char mnemonic = 0;
  bool Selectable() const { return !(state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }
};

// An item's MF_* flags; for a popup GetMenuState puts its item count in the high byte.
UINT StateOf(HMENU menu, int position) {
  // The mask matters because the count would read as flags: a popup with 8 items has 0x800 in that
  // byte, which is MF_SEPARATOR, and the layout would then leave the item out.
  UINT state = GetMenuState(menu, position, MF_BYPOSITION);
  return (state & MF_POPUP) ? (state & 0xFF) : state;
}

// Takes one item's text apart: "&Open mailbox...\t^O" gives the label "Open mailbox...", the
// shortcut "^O" and the mnemonic 'O'. A separator returns early with empty texts and mnemonic 0,
// so no letter matches it. Text is read up to 255 characters.
ItemView ViewOf(HMENU menu, int position) {
  ItemView view;
  view.state = StateOf(menu, position);
  if (view.state & MF_SEPARATOR) return view;
  char text[256];
  GetMenuString(menu, position, text, sizeof text, MF_BYPOSITION);
  std::string raw = text;
  // The leading backspace only tells MenuBarLayout to place the item at the right; left in, it
  // would take a cell in the label.
  if (!raw.empty() && raw[0] == '\b') raw.erase(0, 1);
  size_t tab = raw.find('\t');
  if (tab != std::string::npos) view.shortcut = raw.substr(tab + 1);
  view.label = StripMnemonic(raw, &view.mnemonic);
  return view;
}

// Greyed items in brackets, without the mnemonic's underline, where grey text does not show.
bool MarkGreyed() { return !CurrentDisplay().ShowsGreyText(); }

// The casts keep a character above 0x7F from reaching tolower as a negative number, which is
// undefined.
bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The state of the one menu loop. popup != 0 means that a popup is open; bar == 0 means that the
// choice is a system command. bar_index and item are positions in their menus, with -1 for none,
// and the popup_ fields hold values once PlacePopup has run.
struct Tracking {
  bool active = false;
  bool done = false;
  HWND window = 0;
  HMENU bar = 0;  // 0 while the system menu alone is worked
  int bar_index = -1;
  HMENU popup = 0;
  int item = -1;
  int popup_x = 0, popup_y = 0, popup_width = 0, popup_height = 0;  // screen cells
  int bar_left = 0, bar_row = 0, bar_width = 0;
};

// One object for the whole process, so a reference to it stays good while messages are sent and
// dispatched; TrackMenu resets it by assignment.
Tracking& Tracked() {
  static Tracking tracking;
  return tracking;
}

// Asks for both redraws that a step can need: the window's frame for the highlight on the bar, and
// the screen for the popup over it. The record is looked up anew since a message handler may have
// destroyed the window.
void Changed() {
  Window* w = FindWindowRecord(Tracked().window);
  if (w != nullptr) w->frame_dirty = true;
  ScreenChanged();
}

// GetMenuItemCount answers -1 for a bad handle; the clamp makes that an empty popup.
int PopupCount() { return Tracked().popup != 0 ? std::max(GetMenuItemCount(Tracked().popup), 0) : 0; }

// The next selectable item from `from` in `step` direction, wrapping; -1 when there is none.
int NextItem(int from, int step) {
  // Trying n up to count ends at `from` itself, so a lone item finds itself again, and an empty
  // popup skips the loop and its division. The second "+ count" lifts negative remainders: Up from
  // item 0 of 4 gives -1, then 3. Greyed items are returned too; Choose is what turns them down.
  int count = PopupCount();
  for (int n = 1; n <= count; ++n) {
    int i = ((from + step * n) % count + count) % count;
    if (!(StateOf(Tracked().popup, i) & MF_SEPARATOR)) return i;
  }
  return -1;
}

// Places the popup at (x, y) in cells, moved left as far as needed to end before column
// `right` (the window's right frame, for a popup of the menu bar) and inside the screen.
void PlacePopup(int x, int y, int right) {
  Tracking& t = Tracked();
  int widest = 0, shortcuts = 0;
  int count = PopupCount();
  // With the longest label "Mailing lists..." (16) and shortcuts of 2, the width is 2 + 3 + 16 + 3
  // + 2 + 1 = 27 cells. Where greyed items get brackets, one more column leaves a blank after the
  // closing one.
  for (int i = 0; i < count; ++i) {
    ItemView view = ViewOf(t.popup, i);
    widest = std::max(widest, static_cast<int>(view.label.size()));
    shortcuts = std::max(shortcuts, static_cast<int>(view.shortcut.size()));
  }
  // "| x Label   Shortcut |": frame, check column, label, gap, shortcut, margin, frame.
  t.popup_width = 2 + 3 + widest + (shortcuts > 0 ? 3 + shortcuts : 0) + 1 + (MarkGreyed() ? 1 : 0);
  t.popup_height = count + 2;
  int columns = CurrentDisplay().Columns();
  int rows = CurrentDisplay().Rows();
  // The smallest of the three wins, then 0: an 11-cell popup wanted at column 73 on an 80-column
  // screen with `right` at 79 goes to min(73, 69, 68) = 68. One wider than the screen starts at
  // column 0 and loses its right end instead.
  t.popup_x = std::max(0, std::min({x, columns - t.popup_width, right - t.popup_width}));
  t.popup_y = std::max(0, std::min(y, rows - t.popup_height));
  // The highlight starts on the first item that is no separator; an empty popup leaves it at -1.
  t.item = NextItem(-1, 1);
}

// Moves the highlight to a bar item and opens its popup. An item without one leaves popup at 0,
// which closes the popup that was open before.
void OpenPopupOfBar(int index) {
  Tracking& t = Tracked();
  t.bar_index = index;
  t.popup = GetSubMenu(t.bar, index);
  t.item = -1;
  if (t.popup != 0) {
    // Sent before the popup is measured, because the window may add, grey or check items in
    // answer, and the size must fit what it leaves.
    SendMessage(t.window, WM_INITMENUPOPUP, t.popup, MAKELPARAM(index, 0));
    int column = 0;
    for (const MenuBarEntry& entry : MenuBarLayout(t.bar, t.bar_width))
      if (entry.position == index) column = entry.column;
    PlacePopup(t.bar_left + column, t.bar_row + 1, t.bar_left + t.bar_width);
  }
  Changed();
}

// Only raises the flag; TrackMenu's loop sees it and clears the state. Drawing tests the flag as
// well, so the menu disappears from the next picture even before that.
void End() {
  Tracked().done = true;
  Changed();
}

// The single way out with a command, for keys and mouse alike. A separator, a greyed item or a
// nested popup gets a beep and the menu stays open.
void Choose(HMENU menu, int position, bool system) {
  ItemView view = ViewOf(menu, position);
  if (!view.Selectable() || (view.state & MF_POPUP)) {
    MessageBeep(0);
    return;
  }
  UINT id = GetMenuItemID(menu, position);
  End();
  // Posted, not sent: the loop ends without fetching another message, so the command is handled
  // after TrackMenu has cleared its state, and a handler may open a dialog or another menu.
  PostMessage(Tracked().window, system ? WM_SYSCOMMAND : WM_COMMAND, static_cast<WPARAM>(id), 0);
}

void ChooseBarItem(int index) {
  if (GetSubMenu(Tracked().bar, index) != 0)
    OpenPopupOfBar(index);
  else
    Choose(Tracked().bar, index, false);
}

// Steps through the layout's order, not the menu's positions, since right-hand items come last and
// separators are absent there. From the first of three entries, Left gives (0 - 1) % 3 = -1, then
// 2, the last one.
void MoveOnBar(int step) {
  Tracking& t = Tracked();
  std::vector<MenuBarEntry> entries = MenuBarLayout(t.bar, t.bar_width);
  if (entries.empty()) return;
  int at = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].position == t.bar_index) at = static_cast<int>(i);
  int count = static_cast<int>(entries.size());
  int next = entries[((at + step) % count + count) % count].position;
  // An open popup travels along with the arrows. Once it reaches an item that has none, popup is 0
  // and further arrows move just the highlight.
  if (t.popup != 0)
    OpenPopupOfBar(next);
  else
    t.bar_index = next;
  Changed();
}

// While a popup is open its letters alone count, not those of the bar. The first match is taken,
// and a greyed one is highlighted before Choose beeps. A letter that matches nothing beeps and
// leaves the menu as it was.
void OnCharacter(char character) {
  Tracking& t = Tracked();
  if (t.popup != 0) {
    for (int i = 0; i < PopupCount(); ++i) {
      ItemView view = ViewOf(t.popup, i);
      if (view.mnemonic != 0 && SameLetter(view.mnemonic, character)) {
        t.item = i;
        Choose(t.popup, i, t.bar == 0);
        return;
      }
    }
  } else if (t.bar != 0) {
    for (const MenuBarEntry& entry : MenuBarLayout(t.bar, t.bar_width)) {
      if (entry.mnemonic != 0 && SameLetter(entry.mnemonic, character)) {
        ChooseBarItem(entry.position);
        return;
      }
    }
  }
  MessageBeep(0);
}

void OnKey(WORD key, char character) {
  Tracking& t = Tracked();
  switch (key) {
    case VK_ESCAPE:
      // Escape goes back one level: from a popup to its bar, then out. The system menu has no bar
      // beneath it, so one Escape ends it.
      if (t.popup != 0 && t.bar != 0) {
        t.popup = 0;
        t.item = -1;
        Changed();
      } else {
        End();
      }
      return;
    case VK_F10:
      End();
      return;
    case VK_LEFT:
    case VK_RIGHT:
      if (t.bar != 0) MoveOnBar(key == VK_LEFT ? -1 : 1);
      return;
    case VK_DOWN:
    case VK_UP:
      if (t.popup == 0) {
        // Goes through ChooseBarItem, so on an item without popup Down and Up post its command
        // just as Enter does.
        if (t.bar != 0 && t.bar_index >= 0) ChooseBarItem(t.bar_index);
      } else {
        // Without a highlight, Down starts at -1 to reach item 0, while Up starts at 0 to wrap to
        // the last. Up from -1 would give -2, which in a popup of 4 is item 2 and misses the last.
        int next = NextItem(t.item < 0 ? (key == VK_DOWN ? -1 : 0) : t.item, key == VK_DOWN ? 1 : -1);
        if (next >= 0) t.item = next;
        Changed();
      }
      return;
    case VK_RETURN:
      if (t.popup != 0) {
        if (t.item >= 0) Choose(t.popup, t.item, t.bar == 0);
      } else if (t.bar != 0 && t.bar_index >= 0) {
        ChooseBarItem(t.bar_index);
      }
      return;
    default:
      // Keys that bring no character, such as Shift, are dropped without a beep. A space is looked
      // up on the bar but ignored in an open popup.
      if (character > ' ' || (character == ' ' && t.popup == 0)) OnCharacter(character);
      return;
  }
}

// A press on an item chooses it, one on the bar opens or chooses there, and one elsewhere ends the
// menu, the popup's own frame included. The press is used up here and does not go on to the window
// it landed on.
void OnClick(POINT pixel) {
  Tracking& t = Tracked();
  int x = pixel.x / gdi::kCellWidth;
  int y = pixel.y / gdi::kCellHeight;
  // Strict bounds leave out the frame, so the row index below lies between 0 and popup_height - 3,
  // one row for each item counted when the popup was placed.
  if (t.popup != 0 && x > t.popup_x && x < t.popup_x + t.popup_width - 1 && y > t.popup_y &&
      y < t.popup_y + t.popup_height - 1) {
    int i = y - t.popup_y - 1;
    // A press on a separator does nothing and keeps the popup open, unlike one on the frame.
    if (StateOf(t.popup, i) & MF_SEPARATOR) return;
    t.item = i;
    Choose(t.popup, i, t.bar == 0);
    return;
  }
  if (t.bar != 0 && y == t.bar_row) {
    for (const MenuBarEntry& entry : MenuBarLayout(t.bar, t.bar_width)) {
      int left = t.bar_left + entry.column;
      if (x >= left && x < left + static_cast<int>(entry.label.size())) {
        ChooseBarItem(entry.position);
        return;
      }
    }
  }
  End();
}

bool IsKey(UINT m) { return m == WM_KEYDOWN || m == WM_SYSKEYDOWN; }
// OnKey already has the character from the key-down message, so these would be a second report of
// the same key; dispatched, they would reach the window as typing.
bool IsKeyNoise(UINT m) { return m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_CHAR || m == WM_SYSCHAR; }
// The second press of a fast pair arrives as a double click and must count as a press too.
bool IsClick(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK ||
         m == WM_NCLBUTTONDOWN;
}
bool IsMouseNoise(UINT m) { return m == WM_MOUSEMOVE || m == WM_LBUTTONUP || m == WM_RBUTTONUP; }

// Writes where the surface has a cell and drops the rest, so callers may draw past the edge, as a
// popup wider than the screen does.
void PutCell(gdi::Surface& s, int x, int y, char ch, uint8_t style, COLORREF fg, COLORREF bg) {
  gdi::Cell* c = s.At(x, y);
  if (c != nullptr) *c = gdi::Cell{ch, style, fg, bg};
}

// The cell holds a glyph number in place of a letter; kCellGlyph tells the two apart.
void PutGlyph(gdi::Surface& s, int x, int y, gdi::Glyph glyph) {
  PutCell(s, x, y, static_cast<char>(glyph), gdi::kCellGlyph, 0x000000, 0xFFFFFF);
}

// Reads the items anew at each drawing, so checks and greying show as they now are, while position
// and size stay as PlacePopup set them.
void DrawPopup(gdi::Surface& s) {
  Tracking& t = Tracked();
  int x0 = t.popup_x, y0 = t.popup_y, w = t.popup_width, h = t.popup_height;
  for (int x = x0 + 1; x < x0 + w - 1; ++x) {
    PutGlyph(s, x, y0, gdi::kGlyphHorizontal);
    PutGlyph(s, x, y0 + h - 1, gdi::kGlyphHorizontal);
  }
  PutGlyph(s, x0, y0, gdi::kGlyphTopLeft);
  PutGlyph(s, x0 + w - 1, y0, gdi::kGlyphTopRight);
  PutGlyph(s, x0, y0 + h - 1, gdi::kGlyphBottomLeft);
  PutGlyph(s, x0 + w - 1, y0 + h - 1, gdi::kGlyphBottomRight);
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  for (int i = 0; i < PopupCount(); ++i) {
    int y = y0 + 1 + i;
    ItemView view = ViewOf(t.popup, i);
    if (view.state & MF_SEPARATOR) {
      PutGlyph(s, x0, y, gdi::kGlyphTeeRight);
      for (int x = x0 + 1; x < x0 + w - 1; ++x) PutGlyph(s, x, y, gdi::kGlyphHorizontal);
      PutGlyph(s, x0 + w - 1, y, gdi::kGlyphTeeLeft);
      continue;
    }
    PutGlyph(s, x0, y, gdi::kGlyphVertical);
    PutGlyph(s, x0 + w - 1, y, gdi::kGlyphVertical);
    uint8_t style = i == t.item ? gdi::kCellReverse : 0;
    const bool greyed = (view.state & (MF_GRAYED | MF_DISABLED)) != 0;
    COLORREF fg = greyed ? grey : 0x000000;
    // The cells between the side frames: blank, check column, blank, label from 3, shortcut,
    // blank. In a popup 27 wide the row has 25 cells, and a 2-cell shortcut starts at 25 - 1 - 2 =
    // 22.
    std::string row(static_cast<size_t>(w - 2), ' ');
    row.replace(3, view.label.size(), view.label);
    if (!view.shortcut.empty())
      row.replace(row.size() - 1 - view.shortcut.size(), view.shortcut.size(), view.shortcut);
    const bool marked = greyed && MarkGreyed();
    if (marked) {
      row[2] = '(';
      row[3 + view.label.size()] = ')';
    }
    // Starting as true keeps a bracketed item from getting an underline; otherwise it limits the
    // underline to one letter.
    bool underlined = marked;
    for (size_t k = 0; k < row.size(); ++k) {
      uint8_t cell_style = style;
      if (!underlined && view.mnemonic != 0 && k >= 3 && k < 3 + view.label.size() &&
          row[k] == view.mnemonic) {
        cell_style |= gdi::kCellUnderline;
        underlined = true;
      }
      PutCell(s, x0 + 1 + static_cast<int>(k), y, row[k], cell_style, fg, 0xFFFFFF);
    }
    // Has to follow the loop, whose blank for this column would wipe the mark out. It keeps the
    // row's style so that the highlight runs through unbroken.
    if (view.state & MF_CHECKED)
      PutCell(s, x0 + 2, y, static_cast<char>(gdi::kGlyphCheck), style | gdi::kCellGlyph, fg, 0xFFFFFF);
  }
}

}  // namespace

// Gives the bar's entries from left to right with columns counted from the bar's own left end.
// Painting, clicks, arrows and popup placement all use it, so they agree on where an item is.
// Separators are left out, which is why each entry carries its menu position.
std::vector<MenuBarEntry> MenuBarLayout(HMENU menu, int width) {
  std::vector<MenuBarEntry> left, right;
  int count = std::max(GetMenuItemCount(menu), 0);
  for (int i = 0; i < count; ++i) {
    ItemView view = ViewOf(menu, i);
    if (view.state & MF_SEPARATOR) continue;
    char text[2] = {};
    // ViewOf has already removed the backspace, so the first character is read again from the
    // menu; two bytes hold it and the terminator.
    GetMenuString(menu, i, text, sizeof text, MF_BYPOSITION);
    MenuBarEntry entry;
    entry.position = i;
    // The blanks on both sides belong to the item: a click on them counts, and brackets can
    // replace them without shifting the items after it.
    entry.label = " " + view.label + " ";
    entry.mnemonic = view.mnemonic;
    entry.greyed = (view.state & (MF_GRAYED | MF_DISABLED)) != 0;
    (text[0] == '\b' ? right : left).push_back(entry);
  }
  int column = 0;
  for (MenuBarEntry& entry : left) {
    entry.column = column;
    column += static_cast<int>(entry.label.size());
  }
  int right_width = 0;
  for (const MenuBarEntry& entry : right) right_width += static_cast<int>(entry.label.size());
  // The items marked with a backspace sit at the right end of the bar.
  column = std::max(column, width - right_width);
  for (MenuBarEntry& entry : right) {
    entry.column = column;
    column += static_cast<int>(entry.label.size());
  }
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

void PaintMenuBar(gdi::Surface& s, HWND window, HMENU menu, int left, int row, int width) {
  for (int x = left; x < left + width; ++x) PutCell(s, x, row, ' ', 0, 0x000000, 0xFFFFFF);
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  Tracking& t = Tracked();
  // The highlight shows on the bar being worked and nowhere else. During the system menu t.bar is
  // 0, so the window's bar stays plain.
  bool tracking = t.active && !t.done && t.window == window && t.bar == menu;
  for (const MenuBarEntry& entry : MenuBarLayout(menu, width)) {
    uint8_t style = tracking && entry.position == t.bar_index ? gdi::kCellReverse : 0;
    const bool marked = entry.greyed && MarkGreyed();
    std::string label = entry.label;  // " Create! ", or "(Create!)" marked
    if (marked) {
      label.front() = '(';
      label.back() = ')';
    }
    bool underlined = marked;
    for (size_t k = 0; k < label.size(); ++k) {
      int x = left + entry.column + static_cast<int>(k);
      // On a narrow bar entries can run past the width; without the break they would overwrite the
      // frame and what lies beyond it.
      if (x >= left + width) break;
      uint8_t cell_style = style;
      if (!underlined && entry.mnemonic != 0 && k > 0 && label[k] == entry.mnemonic) {
        cell_style |= gdi::kCellUnderline;
        underlined = true;
      }
      PutCell(s, x, row, label[k], cell_style, entry.greyed ? grey : 0x000000, 0xFFFFFF);
    }
  }
}

void DrawOpenMenu(gdi::Surface& screen) {
  if (Tracked().active && !Tracked().done && Tracked().popup != 0) DrawPopup(screen);
}

bool MenuLoopActive() { return Tracked().active; }

// Tells which part of the window a screen pixel is in. The client area is tested first, then the
// menu bar, which is the cell row just above it, then the system box.
WPARAM NonClientHit(const Window& w, POINT point) {
  RECT client = ClientOnScreen(w.handle);
  if (point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom)
    return HTCLIENT;
  RECT insets = NonClientInsets(w);
  int x = point.x / gdi::kCellWidth, y = point.y / gdi::kCellHeight;
  int left = w.rect.left / gdi::kCellWidth, top = w.rect.top / gdi::kCellHeight;
  if (w.menu != 0 && y == (w.rect.top + insets.top) / gdi::kCellHeight - 1 && point.x >= client.left &&
      point.x < client.right)
    return HTMENU;
  // The "[-]" box at the left of the caption.
  if ((w.style & WS_SYSMENU) && insets.top > 0 && y == top && x >= left + 1 && x <= left + 3) return HTSYSMENU;
  // Whatever is left answers as the caption, side and bottom frame included.
  return HTCAPTION;
}

// Runs the whole life of a menu and returns once it is closed. `key` is ' ' for the system menu, a
// letter for the bar item with that mnemonic, or 0 to start on the first item; `click` is the
// press that started it, if there was one.
void TrackMenu(HWND window, UINT key, const POINT* click) {
  Window* w = FindWindowRecord(TopLevelOf(window));
  // A second loop would overwrite the shared state of the first, so a call during tracking returns
  // at once, as does one for a disabled window.
  if (w == nullptr || Tracked().active || !IsWindowEnabled(w->handle)) return;
  window = w->handle;
  bool system = key == ' ';
  if ((system && !(w->style & WS_SYSMENU)) || (!system && w->menu == 0)) {
    if (key != 0) MessageBeep(0);
    return;
  }
  Tracking& t = Tracked();
  t = Tracking{};
  t.active = true;
  t.window = window;
  RECT insets = NonClientInsets(*w);
  t.bar_left = (w->rect.left + insets.left) / gdi::kCellWidth;
  t.bar_row = (w->rect.top + insets.top) / gdi::kCellHeight - 1;
  t.bar_width = (w->rect.right - w->rect.left - insets.left - insets.right) / gdi::kCellWidth;
  if (system) {
    t.popup = GetSystemMenu(window, FALSE);
    SendMessage(window, WM_INITMENU, t.popup, 0);
    SendMessage(window, WM_INITMENUPOPUP, t.popup, MAKELPARAM(0, 1));
    // The limit is the screen's edge, as this popup need not stay within the window's frame.
    PlacePopup(w->rect.left / gdi::kCellWidth + 1, w->rect.top / gdi::kCellHeight + 1, CurrentDisplay().Columns());
  } else {
    t.bar = w->menu;
    SendMessage(window, WM_INITMENU, t.bar, 0);
    std::vector<MenuBarEntry> entries = MenuBarLayout(t.bar, t.bar_width);
    // Key 0 matches the first entry; a letter needs an entry with that mnemonic. The layout is
    // taken after WM_INITMENU, when the window may have changed its bar.
    auto named = std::find_if(entries.begin(), entries.end(), [&](const MenuBarEntry& e) {
      return key == 0 || (e.mnemonic != 0 && SameLetter(e.mnemonic, static_cast<char>(key)));
    });
    if (named == entries.end()) {
      // Alt with a letter that no item has: a beep, and no menu.
      t = Tracking{};
      if (key != 0) MessageBeep(0);
      return;
    }
    t.bar_index = named->position;
    // For an item without popup this posts the command and sets done, so the loop below is not
    // entered.
    if (key != 0) ChooseBarItem(named->position);
    // The opening press is treated like a later one: it opens the entry under it, or ends the menu
    // if it hit the bar between entries.
    if (click != nullptr) OnClick(*click);
  }
  Changed();
  MSG msg;
  while (!t.done) {
    // A message dispatched below may have destroyed the window, and then nobody is left to set
    // done.
    if (!IsWindow(t.window)) break;
    if (!GetMessage(&msg, 0, 0, 0)) {
      // GetMessage has taken the quit message off the queue; posting it again lets the loop
      // outside this one end as well.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (IsKey(msg.message)) {
      // Here bits 16 to 23 of lParam carry the typed character: 0x006C0000 gives 'l'.
      OnKey(static_cast<WORD>(msg.wParam),
            static_cast<char>((static_cast<uint32_t>(msg.lParam) >> 16) & 0xFF));
    } else if (IsClick(msg.message)) {
      OnClick(msg.pt);
    } else if (!IsKeyNoise(msg.message) && !IsMouseNoise(msg.message)) {
      // Painting, timers and the like go on while the menu is open; key and mouse messages sorted
      // out above stay away from the window.
      DispatchMessage(&msg);
    }
  }
  // Copied because the reset clears the handle, and the frame must be repainted after the reset to
  // lose its highlight.
  HWND tracked = t.window;
  t = Tracking{};
  Window* after = FindWindowRecord(tracked);
  if (after != nullptr) after->frame_dirty = true;
  ScreenChanged();
}

}  // namespace platform::user

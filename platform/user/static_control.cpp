// The STATIC class: text (left, centred, right, wrapped at word boundaries), icons and
// rectangles; and the SCROLLBAR class, which only shows itself.
#include <sstream>

#include "platform/kernel/resources.h"
#include "platform/user/control_paint.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

struct StaticState : ControlState {
  // Set at WM_CREATE for SS_ICON controls; it stays 0 for the other kinds.
  HICON icon = 0;
};

// Each newline ends a paragraph; a paragraph is then filled word by word. With 10 columns, "one
// two three" gives "one two" (7), because adding "three" would make 13, and then "three". Wrapping
// turns runs of blanks into one space; without it the paragraph is kept as it stands.
std::vector<std::string> WrapText(const std::string& text, int columns, bool wrap) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph, '\n')) {
    // Text with CR LF line ends leaves the CR behind after the split.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    // A width of zero must stop here: the loop that cuts long words would take nothing off and
    // never end.
    if (!wrap || columns <= 0) {
      lines.push_back(paragraph);
      continue;
    }
    line.clear();
    std::istringstream words(paragraph);
    std::string word;
    while (words >> word) {
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > columns) {
        lines.push_back(line);
        line.clear();
      }
      // The line is empty whenever this loop runs. A word of 25 letters at 10 columns gives pieces
      // of 10 and 10, and the last 5 start the next line.
      while (static_cast<int>(word.size()) > columns) {
        lines.push_back(word.substr(0, columns));
        word = word.substr(columns);
      }
      line += (line.empty() ? "" : " ") + word;
    }
    // Pushed even when empty, so blank lines in the text keep their height.
    lines.push_back(line);
  }
  return lines;
}

void Paint(HWND control) {
  Window* w = FindWindowRecord(control);
  StaticState* s = ControlStateOf<StaticState>(control);
  // The low five bits hold one kind as a number, not separate flags, hence the comparisons with
  // ==.
  DWORD kind = w->style & 0x1F;
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginControlPaint(control, CTLCOLOR_STATIC, &ps, &client);
  if (dc == 0) return;
  if (kind == SS_ICON) {
    std::string glyph = IconGlyph(s->icon);
    TextOut(dc, 0, 0, glyph.data(), static_cast<int>(glyph.size()));
  } else if (kind == SS_BLACKRECT || kind == SS_GRAYRECT || kind == SS_WHITERECT || kind == SS_BLACKFRAME) {
    FillRect(dc, &client,
             static_cast<HBRUSH>(GetStockObject(kind == SS_WHITERECT  ? WHITE_BRUSH
                                                : kind == SS_GRAYRECT ? GRAY_BRUSH
                                                                      : BLACK_BRUSH)));
  } else {
    bool prefix = !(w->style & SS_NOPREFIX);
    int columns = client.right / gdi::kCellWidth;
    bool wrap = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
    int y = 0;
    for (const std::string& line : WrapText(w->text, columns, wrap)) {
      int width = static_cast<int>(StripMnemonic(line).size()) * gdi::kCellWidth;
      int x = kind == SS_CENTER ? (client.right - width) / 2 : kind == SS_RIGHT ? client.right - width : 0;
      // A line wider than the control starts at the left edge, so that its beginning stays in
      // view.
      DrawLabel(dc, x < 0 ? 0 : x, y, line, prefix);
      y += gdi::kCellHeight;
    }
  }
  EndControlPaint(control, &ps);
}

}  // namespace

LRESULT StaticProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  StaticState* s = ControlStateOf<StaticState>(control);
  Window* w = FindWindowRecord(control);
  if (s == nullptr) return 0;
  switch (message) {
    case WM_CREATE:
      if ((w->style & 0x1F) == SS_ICON) {
        // For an icon control the window text is the icon's name: first looked up in the module
        // that made the window, then among the icons of instance 0.
        s->icon = LoadIcon(w->instance, w->text.c_str());
        if (s->icon == 0) s->icon = LoadIcon(0, w->text.c_str());
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      Paint(control);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_ENABLE:
      InvalidateRect(control, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProc(control, message, wparam, lparam);
  }
}

// Paints a column of "|" characters, one for each cell row that begins inside the client area;
// everything else goes to DefWindowProc.
LRESULT ScrollBarProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    RECT client;
    HDC dc = BeginControlPaint(control, CTLCOLOR_SCROLLBAR, &ps, &client);
    if (dc != 0) {
      for (int y = 0; y < client.bottom; y += gdi::kCellHeight) TextOut(dc, 0, y, "|", 1);
    }
    EndControlPaint(control, &ps);
    return 0;
  }
  return DefWindowProc(control, message, wparam, lparam);
}

}  // namespace platform::user

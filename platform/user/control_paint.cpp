/*
 * Paints the parts that controls have in common, by two routes. Fills and text go through a device
 * context, opened by BeginControlPaint and closed by EndControlPaint. Frames and the scroll bar
 * instead write glyph cells straight into the surface of the control's top-level window, dividing
 * pixel rectangles by the cell size, and then call ScreenChanged. ThumbRow places the thumb both
 * for drawing and for judging clicks, so the two agree as long as they get the same numbers.
 */
#include "platform/user/control_paint.h"

#include <algorithm>

#include "platform/gdi/surface.h"
#include "platform/user/window_manager.h"

namespace platform::user {

HDC BeginControlPaint(HWND control, WORD type, PAINTSTRUCT* paint, RECT* client) {
  HDC dc = BeginPaint(control, paint);
  GetClientRect(control, client);
  // The client rectangle is filled in by now, even when there is no device context to paint with.
  if (dc == 0) return 0;
  HWND parent = GetParent(control);
  HBRUSH brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // Black on white is set before the parent is asked, because its WM_CTLCOLOR handler may set
  // other colours on the same device context; setting these afterwards would wipe them out.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  if (parent != 0) {
    HBRUSH given = static_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLOR, dc, MAKELPARAM(control, type)));
    // A parent that answers 0 leaves the white brush in place.
    if (given != 0) brush = given;
  }
  FillRect(dc, client, brush);
  // This comes after the parent's answer so that a disabled control shows gray text whatever
  // colour the parent chose.
  if (!IsWindowEnabled(control)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  return dc;
}

void EndControlPaint(HWND control, PAINTSTRUCT* paint) { EndPaint(control, paint); }

void DrawLabel(HDC dc, int x, int y, const std::string& text, bool prefix) {
  // Counts the cells drawn, not the characters read, so a removed '&' leaves no gap.
  int column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // With `prefix`, "Save && E&xit" draws as "Save & Exit" with the x underlined: a doubled '&'
    // skips its first half and falls through to draw the second. A lone '&' at the very end has
    // nothing to mark and is drawn as it is.
    if (prefix && text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') {
        // The mnemonic shows underlined.
        HGDIOBJ current = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        // SelectObject returns the object it replaces, so selecting a stock font and then putting
        // the old one back serves only to learn the current font.
        SelectObject(dc, current);
        LOGFONT font;
        GetObject(current, sizeof font, &font);
        font.lfUnderline = 1;
        HFONT underlined = CreateFontIndirect(&font);
        HGDIOBJ old = SelectObject(dc, underlined);
        TextOut(dc, x + column * gdi::kCellWidth, y, &text[i], 1);
        // The old font goes back first, since a GDI object must not be deleted while it is
        // selected.
        SelectObject(dc, old);
        DeleteObject(underlined);
        ++column;
        continue;
      }
    }
    // A tab ends the label; the text after it is not drawn.
    if (text[i] == '\t') break;
    TextOut(dc, x + column * gdi::kCellWidth, y, &text[i], 1);
    ++column;
  }
}

void DrawRow(HDC dc, int y, int width, const std::string& text, bool reverse) {
  COLORREF fg = SetTextColor(dc, reverse ? RGB(255, 255, 255) : RGB(0, 0, 0));
  COLORREF bg = SetBkColor(dc, reverse ? RGB(0, 0, 0) : RGB(255, 255, 255));
  int columns = width / gdi::kCellWidth;
  // The text is cut and then padded with blanks to exactly the columns that fit, so the background
  // colour covers the row to its end and older text there disappears. A negative width counts as
  // no columns.
  std::string row = text.substr(0, std::max(columns, 0));
  row.resize(std::max(columns, 0), ' ');
  TextOut(dc, 0, y, row.data(), static_cast<int>(row.size()));
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
}

namespace {

// The thumb's row within the track (rows 1 .. rows-2).
int ThumbRow(int rows, int top, int total, int visible) {
  // The first and last rows hold the arrows.
  int track = rows - 2;
  // At least 1, so that the division below stays valid when all lines fit.
  int last_top = std::max(total - visible, 1);
  // With 10 rows, 108 lines and 8 visible, the track is 8 rows and last_top is 100: top 0 gives
  // row 1, top 50 gives 1 + 350 / 100 = 4, and top 100 gives row 8.
  return 1 + std::clamp(top * (track - 1) / last_top, 0, std::max(track - 1, 0));
}

}  // namespace

namespace {

// A frame on the cells from (left, top) to (right, bottom) of the surface.
void PutFrame(gdi::Surface& surface, int left, int top, int right, int bottom) {
  auto put = [&](int x, int y, gdi::Glyph shape) {
    gdi::Cell* cell = surface.At(x, y);
    // Cells for which the surface has no entry are skipped, so a frame may reach past its edge.
    if (cell != nullptr) *cell = gdi::Cell{static_cast<char>(shape), gdi::kCellGlyph, 0x000000, 0xFFFFFF};
  };
  // Both loops leave out the corners, which get their own glyphs below.
  for (int x = left + 1; x < right; ++x) {
    put(x, top, gdi::kGlyphHorizontal);
    put(x, bottom, gdi::kGlyphHorizontal);
  }
  for (int y = top + 1; y < bottom; ++y) {
    put(left, y, gdi::kGlyphVertical);
    put(right, y, gdi::kGlyphVertical);
  }
  put(left, top, gdi::kGlyphTopLeft);
  put(right, top, gdi::kGlyphTopRight);
  put(left, bottom, gdi::kGlyphBottomLeft);
  put(right, bottom, gdi::kGlyphBottomRight);
  ScreenChanged();
}

bool Overlaps(const RECT& a, const RECT& b) {
  // Right and bottom edges are exclusive, so rectangles that merely touch do not overlap.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void DrawGroupFrame(HWND control) {
  Window* root = FindWindowRecord(TopLevelOf(control));
  if (root == nullptr || !root->surface) return;
  RECT client = ClientOnSurface(control);
  // The right and bottom edges lie one pixel past the area, hence the - 1: a client area five
  // cells wide starting at 0 ends in column 4, not 5.
  int left = client.left / gdi::kCellWidth, right = (client.right - 1) / gdi::kCellWidth;
  int top = client.top / gdi::kCellHeight, bottom = (client.bottom - 1) / gdi::kCellHeight;
  // A frame needs at least two columns and two rows to have distinct corners.
  if (right <= left || bottom <= top) return;
  PutFrame(*root->surface, left, top, right, bottom);
}

void DrawBorderAround(HWND control) {
  Window* root = FindWindowRecord(TopLevelOf(control));
  Window* parent = FindWindowRecord(GetParent(control));
  // A top-level window has no parent cells around it to draw in.
  if (root == nullptr || !root->surface || parent == nullptr || root == FindWindowRecord(control)) return;
  RECT ring = ClientOnSurface(control);
  ring.left = static_cast<int16_t>(ring.left - gdi::kCellWidth);
  ring.right = static_cast<int16_t>(ring.right + gdi::kCellWidth);
  ring.top = static_cast<int16_t>(ring.top - gdi::kCellHeight);
  ring.bottom = static_cast<int16_t>(ring.bottom + gdi::kCellHeight);
  const RECT room = ClientOnSurface(parent->handle);
  // The ring is drawn whole or not at all; one side without room in the parent's client area is
  // enough to drop it.
  if (ring.left < room.left || ring.top < room.top || ring.right > room.right || ring.bottom > room.bottom) return;
  // The cells around belong to the parent: a neighbour there keeps them.
  for (HWND sibling : parent->children) {
    if (sibling != control && IsWindowVisible(sibling) && Overlaps(ClientOnSurface(sibling), ring)) return;
  }
  PutFrame(*root->surface, ring.left / gdi::kCellWidth, ring.top / gdi::kCellHeight,
           (ring.right - 1) / gdi::kCellWidth, (ring.bottom - 1) / gdi::kCellHeight);
}

void DrawVerticalScrollBar(HWND control, int top, int total, int visible) {
  Window* root = FindWindowRecord(TopLevelOf(control));
  if (root == nullptr || !root->surface) return;
  RECT client = ClientOnSurface(control);
  int column = (client.right - 1) / gdi::kCellWidth;
  int first = client.top / gdi::kCellHeight;
  int rows = (client.bottom - client.top) / gdi::kCellHeight;
  // Below three rows there is no track left between the arrows.
  if (rows < 3 || column < client.left / gdi::kCellWidth) return;
  int thumb = ThumbRow(rows, top, total, visible);
  for (int row = 0; row < rows; ++row) {
    // The arrows are tested first, so the thumb can never replace one.
    gdi::Glyph shape = row == 0          ? gdi::kGlyphArrowUp
                       : row == rows - 1 ? gdi::kGlyphArrowDown
                       : row == thumb    ? gdi::kGlyphBlock
                                         : gdi::kGlyphShade;
    gdi::Cell* cell = root->surface->At(column, first + row);
    if (cell != nullptr) *cell = gdi::Cell{static_cast<char>(shape), gdi::kCellGlyph, 0x000000, 0xFFFFFF};
  }
  ScreenChanged();
}

int ScrollBarHit(int row, int rows, int top, int total, int visible) {
  // Rows beyond either end count as the arrow at that end.
  if (row <= 0) return SB_LINEUP;
  if (row >= rows - 1) return SB_LINEDOWN;
  // Must get the same values as the last DrawVerticalScrollBar, or clicks are judged against a
  // thumb that stands elsewhere. With the thumb on row 4 of 10, row 2 pages up and row 7 pages
  // down.
  int thumb = ThumbRow(rows, top, total, visible);
  if (row < thumb) return SB_PAGEUP;
  if (row > thumb) return SB_PAGEDOWN;
  return -1;
}

}  // namespace platform::user

#include "platform/user/control_paint.h"

#include "platform/gdi/surface.h"
#include "platform/user/window_manager.h"

namespace platform::user {

HDC BeginControlPaint(HWND control, WORD type, PAINTSTRUCT* paint, RECT* client) {
  HDC dc = BeginPaint(control, paint);
  GetClientRect(control, client);
  if (dc == 0) return 0;
  HWND parent = GetParent(control);
  HBRUSH brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  if (parent != 0) {
    HBRUSH given = static_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLOR, dc, MAKELPARAM(control, type)));
    if (given != 0) brush = given;
  }
  FillRect(dc, client, brush);
  if (!IsWindowEnabled(control)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  return dc;
}

void EndControlPaint(HWND control, PAINTSTRUCT* paint) { EndPaint(control, paint); }

void DrawLabel(HDC dc, int x, int y, const std::string& text, bool prefix) {
  int column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (prefix && text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') {
        // The mnemonic shows underlined.
        HGDIOBJ current = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SelectObject(dc, current);
        LOGFONT font;
        GetObject(current, sizeof font, &font);
        font.lfUnderline = 1;
        HFONT underlined = CreateFontIndirect(&font);
        HGDIOBJ old = SelectObject(dc, underlined);
        TextOut(dc, x + column * gdi::kCellWidth, y, &text[i], 1);
        SelectObject(dc, old);
        DeleteObject(underlined);
        ++column;
        continue;
      }
    }
    if (text[i] == '\t') break;
    TextOut(dc, x + column * gdi::kCellWidth, y, &text[i], 1);
    ++column;
  }
}

void DrawRow(HDC dc, int y, int width, const std::string& text, bool reverse) {
  COLORREF fg = SetTextColor(dc, reverse ? RGB(255, 255, 255) : RGB(0, 0, 0));
  COLORREF bg = SetBkColor(dc, reverse ? RGB(0, 0, 0) : RGB(255, 255, 255));
  int columns = width / gdi::kCellWidth;
  std::string row = text.substr(0, std::max(columns, 0));
  row.resize(std::max(columns, 0), ' ');
  TextOut(dc, 0, y, row.data(), static_cast<int>(row.size()));
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
}

}  // namespace platform::user

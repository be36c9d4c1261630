// Small drawing helpers that the standard controls share.
#pragma once

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/user/api.h"

namespace platform::user {

// Begins painting a control: asks the parent for its colours (WM_CTLCOLOR of `type`) and fills
// the client area with the brush it gives. EndControlPaint ends it.
HDC BeginControlPaint(HWND control, WORD type, PAINTSTRUCT* paint, RECT* client);
void EndControlPaint(HWND control, PAINTSTRUCT* paint);
// Draws text at pixel (x, y) with '&' marks removed and the mnemonic underlined.
void DrawLabel(HDC dc, int x, int y, const std::string& text, bool prefix);
// Draws a whole row in reverse colours (a selection) or plain.
void DrawRow(HDC dc, int y, int width, const std::string& text, bool reverse);

// The frame of a group box along the edges of the control, drawn over what is there without
// erasing the controls inside it.
void DrawGroupFrame(HWND control);
// The frame of a bordered control in the ring of cells around it, which the terminal has no
// room for inside; drawn only where the parent has room and no other control stands there.
void DrawBorderAround(HWND control);

// A vertical scroll bar in the last column of a control's client area, for `total` lines of
// which `visible` show from line `top`: arrows at its ends, a shaded track and the thumb.
void DrawVerticalScrollBar(HWND control, int top, int total, int visible);
// What a click on row `row` of that bar asks for: SB_LINEUP, SB_LINEDOWN, SB_PAGEUP or
// SB_PAGEDOWN (the thumb itself pages neither way: -1).
int ScrollBarHit(int row, int rows, int top, int total, int visible);

}  // namespace platform::user

// The scroll bars of a window are part of its style: the controls that carry WS_VSCROLL or
// WS_HSCROLL draw and work them, and ShowScrollBar shows or hides them.
#include "platform/user/window_manager.h"

using namespace platform::user;

void ShowScrollBar(HWND window, int bar, BOOL show) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return;
  DWORD bits = bar == SB_HORZ   ? WS_HSCROLL
               : bar == SB_VERT ? WS_VSCROLL
               : bar == SB_BOTH ? WS_HSCROLL | WS_VSCROLL
                                : 0;
  DWORD before = w->style;
  w->style = show ? (w->style | bits) : (w->style & ~bits);
  if (before != w->style) InvalidateRect(window, nullptr, TRUE);
}

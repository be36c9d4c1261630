// The default processing of window messages, and calls of a window procedure.
#include <algorithm>
#include <cstring>

#include "platform/user/window_manager.h"

using namespace platform::user;

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (procedure == nullptr) return 0;
  return procedure(window, message, wparam, lparam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = FindWindowRecord(window);
  // A handle without a window record gets 0 for every message.
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT:
      w->text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      // A top-level window also has its frame marked for redrawing, as invalidating the client
      // area alone would not cover it.
      if (IsTopLevel(*w)) w->frame_dirty = true;
      InvalidateRect(window, nullptr, TRUE);
      ScreenChanged();
      return TRUE;
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lparam);
      // Ruling out a zero size here keeps `wparam - 1` below from wrapping round to a huge count.
      if (buffer == nullptr || wparam == 0) return 0;
      // The size in wparam includes the terminator: with 5, the text "Settings" is copied as
      // "Sett" and the answer is 4.
      size_t n = std::min<size_t>(wparam - 1, w->text.size());
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would keep
      // coming.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = w->window_class->background;
      // Answering 0 says that the background was not erased.
      if (brush == 0) return 0;
      RECT client;
      GetClientRect(window, &client);
      FillRect(static_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_SETREDRAW:
      w->redraw = wparam != 0;
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and must be masked off
      // before comparing.
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
      if ((wparam & 0xFFF0) == SC_KEYMENU) TrackMenu(window, static_cast<UINT>(lparam));
      return 0;
    case WM_NCLBUTTONDOWN: {
      // Coordinates are signed 16-bit values: 0xFFFF means -1, a point just left of or above the
      // screen.
      POINT at{static_cast<int16_t>(LOWORD(static_cast<uint32_t>(lparam))),
               static_cast<int16_t>(HIWORD(static_cast<uint32_t>(lparam)))};
      if (wparam == HTMENU) TrackMenu(window, 0, &at);
      if (wparam == HTSYSMENU) TrackMenu(window, ' ');
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Bit 29 of lparam is set while Alt is held, so this takes Alt+F4 to close but F10 only
      // without Alt. Both go to the top-level window, even if a child had the focus.
      if (wparam == VK_F4 && (lparam & (1 << 29)))
        SendMessage(TopLevelOf(window), WM_SYSCOMMAND, SC_CLOSE, 0);
      else if (wparam == VK_F10 && !(lparam & (1 << 29)))
        SendMessage(TopLevelOf(window), WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    case WM_SYSCHAR:
      // Alt with a key opens the menu it names; Alt+Space the system menu.
      SendMessage(TopLevelOf(window), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wparam & 0xFF));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_CTLCOLOR: {
      // This is what BeginControlPaint gets from a parent that leaves WM_CTLCOLOR to the default.
      HDC dc = static_cast<HDC>(wparam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));
      return GetStockObject(WHITE_BRUSH);
    }
    case WM_SETCURSOR:
      if (w->window_class->cursor != 0) SetCursor(w->window_class->cursor);
      return TRUE;
    case WM_ACTIVATE:
      // A minimized window does not take the focus when activated.
      if (LOWORD(static_cast<uint32_t>(wparam)) != WA_INACTIVE && !IsIconic(window)) {
        HWND remembered = w->last_focus;
        // The remembered child may have been destroyed, hidden or disabled meanwhile; the window
        // itself then takes the focus.
        SetFocus(IsChild(window, remembered) && IsWindowVisible(remembered) && IsWindowEnabled(remembered)
                     ? remembered
                     : window);
      }
      return 0;
    default:
      return 0;
  }
}

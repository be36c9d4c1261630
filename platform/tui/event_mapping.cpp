/*
 * Sorts terminal events by type and passes them to the window manager. Keys and buttons go through
 * the user module's delivery functions, with cell positions turned into pixels first. The wheel
 * takes another way: it becomes scroll messages posted straight to a window, so it has no effect
 * until that window's messages are handled.
 */
#include "platform/tui/event_mapping.h"

#include "platform/gdi/surface.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace platform::tui {
namespace {

WORD Modifiers(bool shift, bool ctrl, bool alt) {
  return static_cast<WORD>((shift ? KEYMOD_SHIFT : 0) | (ctrl ? KEYMOD_CONTROL : 0) | (alt ? KEYMOD_ALT : 0));
}

// Both halves carry the same modifiers and character, as the terminal gives a single report for
// the two.
void DeliverKeyEvent(const KeyEvent& key) {
  WORD modifiers = Modifiers(key.shift, key.ctrl, key.alt);
  user::DeliverKey(key.virtual_key, key.character, modifiers, true);
  user::DeliverKey(key.virtual_key, key.character, modifiers, false);
}

// The window under the point, or the nearest ancestor of it, that has a vertical scroll bar.
HWND ScrollTarget(POINT point) {
  for (HWND window = WindowFromPoint(point); window != 0; window = GetParent(window))
    if (static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)) & WS_VSCROLL) return window;
  return 0;
}

// Gives 0 when there is no message to deliver, as for the middle button. A move gives the same
// message whichever button is held.
UINT ButtonMessage(MouseButton button, MouseKind kind) {
  bool left = button == MouseButton::kLeft;
  bool right = button == MouseButton::kRight;
  switch (kind) {
    case MouseKind::kPress:
      return left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : 0;
    case MouseKind::kDouble:
      return left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDBLCLK : 0;
    case MouseKind::kRelease:
      return left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : 0;
    case MouseKind::kMove:
      return WM_MOUSEMOVE;
    default:
      return 0;
  }
}

void DeliverMouseEvent(const MouseEvent& mouse) {
  POINT point = CellToPixel(mouse.x, mouse.y);
  WORD modifiers = Modifiers(mouse.shift, mouse.ctrl, mouse.alt);
  if (mouse.kind == MouseKind::kWheelUp || mouse.kind == MouseKind::kWheelDown) {
    HWND target = ScrollTarget(point);
    WPARAM code = mouse.kind == MouseKind::kWheelUp ? SB_LINEUP : SB_LINEDOWN;
    // One notch is sent as kWheelLines separate one-line scrolls. With no scrollable window under
    // the pointer the loop does not run and the notch is dropped.
    for (int i = 0; target != 0 && i < kWheelLines; ++i) PostMessage(target, WM_VSCROLL, code, 0);
    return;
  }
  UINT message = ButtonMessage(mouse.button, mouse.kind);
  if (message != 0) user::DeliverMouse(message, point.x, point.y, modifiers);
}

}  // namespace

POINT CellToPixel(int column, int row) {
  // With cells of 8 by 16 pixels, cell (10, 5) gives 10 * 8 + 7 = 87 and 5 * 16 + 15 = 95.
  return POINT{static_cast<int16_t>(column * gdi::kCellWidth + gdi::kCellWidth - 1),
               static_cast<int16_t>(row * gdi::kCellHeight + gdi::kCellHeight - 1)};
}

void DeliverTerminalEvent(const TerminalEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    DeliverKeyEvent(*key);
  } else if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    DeliverMouseEvent(*mouse);
  } else if (std::get_if<ResizeEvent>(&event) != nullptr) {
    // The windows take their new size before the redraw is requested. Window 0 in the next call
    // means every window, not a particular one.
    user::DeliverResize();
    InvalidateRect(0, nullptr, TRUE);
  }
}

}  // namespace platform::tui

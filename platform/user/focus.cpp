// The focus, the active window and the mouse capture.
#include "platform/user/window_state.h"

namespace platform::user {

// Skips a window that is already gone, as handlers run in between may destroy either side. The
// other window travels in the low word of lparam.
void SendActivate(HWND window, WORD state, HWND other) {
  if (IsWindow(window)) SendMessage(window, WM_ACTIVATE, state, MAKELPARAM(other, 0));
}

// Prefers the owner of the leaving window if it is visible and enabled, so closing an owned window
// returns to its owner. Otherwise top_level is searched from its end; 0 means no window qualifies.
HWND NextToActivate(HWND leaving) {
  Window* w = FindWindowRecord(leaving);
  if (w != nullptr && w->owner != 0 && IsWindowVisible(w->owner) && IsWindowEnabled(w->owner))
    return w->owner;
  const auto& order = WindowManager().top_level;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it != leaving && IsWindowVisible(*it) && IsWindowEnabled(*it)) return *it;
  }
  return 0;
}

}  // namespace platform::user

using namespace platform::user;

HWND GetFocus() { return WindowManager().focus; }

// Returns the previous focus, or 0 with nothing changed when the window is dead or disabled.
// Passing 0 drops the focus and sends only WM_KILLFOCUS.
HWND SetFocus(HWND window) {
  WindowManagerState& s = WindowManager();
  HWND old = s.focus;
  if (window != 0) {
    if (!IsWindow(window) || !IsWindowEnabled(window)) return 0;
    HWND top = TopLevelOf(window);
    if (top != s.active && IsWindowVisible(top)) {
      // Activation comes first and sends WM_ACTIVATE, whose handler may itself focus this window;
      // the work is then already done.
      SetActiveWindow(top);
      if (s.focus == window) return old;
    }
  }
  if (old == window) return old;
  // Stored before WM_KILLFOCUS goes out, so the handler sees the new focus and a change it makes
  // can be detected.
  s.focus = window;
  if (old != 0 && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, window, 0);
  if (s.focus != window) return old;  // the old window's handler moved it
  if (window != 0 && IsWindow(window)) {
    Window* top = FindWindowRecord(TopLevelOf(window));
    if (top != nullptr) top->last_focus = window;
    SendMessage(window, WM_SETFOCUS, old, 0);
  }
  return old;
}

HWND GetActiveWindow() { return WindowManager().active; }

// Child windows, unknown handles and the window already active leave everything as it was.
HWND SetActiveWindow(HWND window) {
  WindowManagerState& s = WindowManager();
  HWND old = s.active;
  Window* w = FindWindowRecord(window);
  if (w == nullptr || w->parent != 0 || window == old) return old;
  s.active = window;
  BringToTop(window);
  if (old != 0 && IsWindow(old)) {
    Window* o = FindWindowRecord(old);
    // Remembered before WA_INACTIVE is sent, since that handler may move the focus.
    if (o != nullptr && (s.focus == old || IsChild(old, s.focus))) o->last_focus = s.focus;
    o->frame_dirty = true;
    SendActivate(old, WA_INACTIVE, window);
  }
  // Looked up again because the WA_INACTIVE handler may have destroyed this window or activated
  // another.
  w = FindWindowRecord(window);
  if (w == nullptr || s.active != window) return old;
  w->frame_dirty = true;
  SendActivate(window, WA_ACTIVE, old);
  ScreenChanged();
  return old;
}

HWND GetCapture() { return WindowManager().capture; }

// A handle that is not a window clears the capture.
HWND SetCapture(HWND window) {
  HWND old = WindowManager().capture;
  WindowManager().capture = IsWindow(window) ? window : 0;
  return old;
}

void ReleaseCapture() { WindowManager().capture = 0; }

// Inside the window manager: the state that window classes, windows, focus and activation
// share, and the activation steps that destroying and hiding a window take.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/user/window_directory.h"
#include "platform/user/window_manager.h"

namespace platform::user {

struct WindowManagerState {
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> top_level;  // bottom first
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  WindowDirectory* directory = nullptr;
};

WindowManagerState& WindowManager();

// Sends WM_ACTIVATE with `state` and the other window, when `window` still exists.
void SendActivate(HWND window, WORD state, HWND other);
// The top-level window that takes over when `leaving` stops being active.
HWND NextToActivate(HWND leaving);

}  // namespace platform::user

// Window classes: the system classes of the controls and dialogs, and the program's own.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/user/window_state.h"

namespace platform::user {
namespace {

bool SameName(const std::string& a, const char* b) { return b != nullptr && strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Names match without regard to case, and a null name matches nothing. A system class or one
// registered by `instance` is returned at once; failing that, the last class of that name from
// another instance is used. The pointer stays good as the list grows, since the list holds each
// class through its own unique_ptr.
const WindowClass* FindWindowClass(const char* name, HINSTANCE instance) {
  RegisterSystemClasses();
  const WindowClass* any = nullptr;
  for (auto& c : WindowManager().classes) {
    if (!SameName(c->name, name)) continue;
    if (c->instance == instance || c->system) return c.get();
    any = c.get();
  }
  return any;
}

void RegisterSystemClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  auto add = [](const char* name, WNDPROC proc, int extra, UINT style) {
    auto c = std::make_unique<WindowClass>();
    c->name = name;
    c->procedure = proc;
    c->style = style;
    c->window_extra = extra;
    // The flag, not the instance (left 0), makes these classes match for every instance and keeps
    // their names from being registered again.
    c->system = true;
    c->cursor = LoadCursor(0, IDC_ARROW);
    WindowManager().classes.push_back(std::move(c));
  };
  add("BUTTON", ButtonProc, 0, CS_DBLCLKS);
  add("EDIT", EditProc, 0, CS_DBLCLKS);
  add("LISTBOX", ListBoxProc, 0, CS_DBLCLKS);
  add("STATIC", StaticProc, 0, 0);
  add("SCROLLBAR", ScrollBarProc, 0, 0);
  add("#32770", DefDlgProc, DLGWINDOWEXTRA, 0);
}

}  // namespace platform::user

using namespace platform::user;

ATOM RegisterClass(const WNDCLASS* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
  RegisterSystemClasses();
  for (auto& c : WindowManager().classes) {
    // Two instances may each register the same name, but a system name such as "Button" is refused
    // for both.
    if (SameName(c->name, wc->lpszClassName) && (c->instance == wc->hInstance || c->system)) return 0;
  }
  auto c = std::make_unique<WindowClass>();
  c->name = wc->lpszClassName;
  c->style = wc->style;
  c->procedure = wc->lpfnWndProc;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->menu_name = wc->lpszMenuName != nullptr ? wc->lpszMenuName : "";
  c->window_extra = std::max(0, wc->cbWndExtra);
  WindowManager().classes.push_back(std::move(c));
  // The count already includes the new class: after the six system classes the first one
  // registered gets 0xC007.
  return static_cast<ATOM>(0xC000 + WindowManager().classes.size());
}

int GetClassName(HWND window, char* buffer, int size) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || buffer == nullptr || size <= 0) return 0;
  // One byte is kept for the NUL: "BUTTON" with size 4 gives "BUT" and returns 3.
  int n = std::min<int>(size - 1, static_cast<int>(w->window_class->name.size()));
  std::memcpy(buffer, w->window_class->name.data(), n);
  buffer[n] = '\0';
  return n;
}

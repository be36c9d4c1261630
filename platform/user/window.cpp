// Windows: their records and handles, the stacking of top-level windows, geometry, texts and
// longs, showing, enabling and destroying.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/user/display.h"
#include "platform/user/window_state.h"

namespace platform::user {
namespace {

// The directory used while SetWindowDirectory has installed no other. Handles run from 0x0010 to
// 0xFFF0 and then start again, so a released handle is not normally given out again at once.
class LocalDirectory : public WindowDirectory {
 public:
  HWND AllocateHandle(bool) override {
    // There are 0xFFE1 handles in the range, fewer than the tries, so every one is looked at
    // before 0 reports that none is free.
    for (int tries = 0; tries < 0xFFF0; ++tries) {
      HWND h = next_;
      next_ = next_ >= 0xFFF0 ? 0x0010 : static_cast<HWND>(next_ + 1);
      // A window made while the process was on a desktop keeps its handle after leaving.
      if (!in_use_[h] && FindWindowRecord(h) == nullptr) {
        in_use_[h] = true;
        return h;
      }
    }
    return 0;
  }
  void ReleaseHandle(HWND window) override { in_use_[window] = false; }

 private:
  HWND next_ = 0x0010;
  std::vector<bool> in_use_ = std::vector<bool>(0x10000, false);
};

void DestroyRecord(HWND window);

}  // namespace

WindowManagerState& WindowManager() {
  static WindowManagerState state;
  return state;
}

// The pointer is kept but not owned, so the directory must outlive its use here. nullptr goes back
// to the local directory.
void SetWindowDirectory(WindowDirectory* directory) { WindowManager().directory = directory; }
WindowDirectory& CurrentWindowDirectory() {
  static LocalDirectory local_directory;
  return WindowManager().directory != nullptr ? *WindowManager().directory : local_directory;
}

// The record belongs to the table, and the pointer is good only until the window is destroyed. A
// message handler can do that, so look the handle up again after SendMessage.
Window* FindWindowRecord(HWND window) {
  auto found = WindowManager().windows.find(window);
  return found == WindowManager().windows.end() ? nullptr : found->second.get();
}

// Ordered from the bottom window to the topmost, which is last.
const std::vector<HWND>& TopLevelWindows() { return WindowManager().top_level; }

// Owned windows (dialogs) stay above their owner: they come up with it.
void BringToTop(HWND window) {
  // With the order A, B, C and C owned by A, bringing A up gives B, A, C. A handle that is not a
  // top-level window is ignored.
  auto& order = WindowManager().top_level;
  if (std::find(order.begin(), order.end(), window) == order.end()) return;
  // Follows the whole chain of owners, so a dialog opened by a dialog moves as well.
  auto owned_by_window = [&](HWND h) {
    for (Window* w = FindWindowRecord(h); w != nullptr && w->owner != 0; w = FindWindowRecord(w->owner))
      if (w->owner == window) return true;
    return false;
  };
  std::vector<HWND> rest, moved{window};
  // Both lists are filled in the old order, so windows keep their stacking within each group.
  for (HWND h : order) {
    if (h == window) continue;
    (owned_by_window(h) ? moved : rest).push_back(h);
  }
  rest.insert(rest.end(), moved.begin(), moved.end());
  if (rest == order) return;
  order = std::move(rest);
  ScreenChanged();
}

bool IsTopLevel(const Window& window) { return window.parent == 0; }

// Gives the window itself if it has no parent, and 0 if a record in the chain is absent.
HWND TopLevelOf(HWND window) {
  Window* w = FindWindowRecord(window);
  while (w != nullptr && w->parent != 0) w = FindWindowRecord(w->parent);
  return w == nullptr ? 0 : w->handle;
}

// The space the frame takes from a top-level window; children have none. A border takes one cell
// on each side and a menu one more row at the top, so a window with both loses two rows above and
// one below.
RECT NonClientInsets(const Window& w) {
  RECT r;
  if (!IsTopLevel(w)) return r;
  if (w.style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME) || (w.ex_style & 0x0001 /*WS_EX_DLGMODALFRAME*/) ||
      (w.dialog && (w.style & DS_MODALFRAME))) {
    r.left = r.right = gdi::kCellWidth;
    r.top = r.bottom = gdi::kCellHeight;
  }
  if (w.menu != 0 && !(w.style & WS_CHILD)) r.top = static_cast<int16_t>(r.top + gdi::kCellHeight);
  return r;
}

// Children draw on the surface of their top-level window, so positions are added up through the
// parents. A child at (10, 20) in a parent whose client area starts at (8, 32) starts at (18, 52).
RECT ClientOnSurface(HWND window) {
  Window* w = FindWindowRecord(window);
  RECT r;
  if (w == nullptr) return r;
  RECT insets = NonClientInsets(*w);
  int width = w->rect.right - w->rect.left - insets.left - insets.right;
  int height = w->rect.bottom - w->rect.top - insets.top - insets.bottom;
  if (IsTopLevel(*w)) {
    r.left = insets.left;
    r.top = insets.top;
  } else {
    RECT parent = ClientOnSurface(w->parent);
    r.left = static_cast<int16_t>(parent.left + w->rect.left);
    r.top = static_cast<int16_t>(parent.top + w->rect.top);
  }
  // A window smaller than its frame gets an empty client area, never one of negative size.
  r.right = static_cast<int16_t>(r.left + std::max(width, 0));
  r.bottom = static_cast<int16_t>(r.top + std::max(height, 0));
  return r;
}

// A surface starts at the corner of its top-level window, so adding that window's position turns
// surface coordinates into screen coordinates.
RECT ClientOnScreen(HWND window) {
  RECT r = ClientOnSurface(window);
  Window* top = FindWindowRecord(TopLevelOf(window));
  if (top == nullptr) return r;
  r.left = static_cast<int16_t>(r.left + top->rect.left);
  r.right = static_cast<int16_t>(r.right + top->rect.left);
  r.top = static_cast<int16_t>(r.top + top->rect.top);
  r.bottom = static_cast<int16_t>(r.bottom + top->rect.top);
  return r;
}

// WS_VISIBLE must be set on the window and on each parent up to the top; a child keeps its own bit
// while its parent is hidden.
bool IsReallyVisible(HWND window) {
  for (Window* w = FindWindowRecord(window); w != nullptr; w = FindWindowRecord(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (w->parent == 0) return true;
  }
  return false;
}

void NotifyParent(HWND control, WORD code) {
  Window* w = FindWindowRecord(control);
  if (w == nullptr || w->parent == 0) return;
  // The id travels in wparam; lparam carries the control's handle in the low word and the
  // notification code in the high word.
  SendMessage(w->parent, WM_COMMAND, w->id, MAKELPARAM(control, code));
}

// "&File" gives "File" with mnemonic F, and "A && B" gives "A & B" with none. Only the first
// mnemonic is reported, a lone & at the end is kept, and the text stops at a tab, so
// "Save\tCtrl+S" gives "Save".
std::string StripMnemonic(const std::string& text, char* mnemonic) {
  std::string out;
  if (mnemonic != nullptr) *mnemonic = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && mnemonic != nullptr && *mnemonic == 0) *mnemonic = text[i];
    }
    if (text[i] == '\t') break;
    out += text[i];
  }
  return out;
}

// The surface covers the whole window with its frame, counted in cells. It is resized only when
// the count changes, but the frame is marked for drawing on each call for a top-level window.
void ResizeSurface(Window& w) {
  if (!IsTopLevel(w)) return;
  if (!w.surface) w.surface = std::make_unique<gdi::Surface>();
  int columns = (w.rect.right - w.rect.left) / gdi::kCellWidth;
  int rows = (w.rect.bottom - w.rect.top) / gdi::kCellHeight;
  if (columns != w.surface->columns() || rows != w.surface->rows()) w.surface->Resize(columns, rows);
  w.frame_dirty = true;
}

namespace {

// The last step of DestroyWindow: it sends no window messages itself, but takes the window out of
// every list that could still lead to it before the record goes.
void DestroyRecord(HWND window) {
  WindowManagerState& s = WindowManager();
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return;
  if (w->menu != 0 && IsTopLevel(*w)) DestroyMenuTree(w->menu);
  if (w->system_menu != 0) DestroyMenuTree(w->system_menu);
  s.top_level.erase(std::remove(s.top_level.begin(), s.top_level.end(), window), s.top_level.end());
  if (w->parent != 0) {
    Window* p = FindWindowRecord(w->parent);
    if (p != nullptr)
      p->children.erase(std::remove(p->children.begin(), p->children.end(), window), p->children.end());
  }
  KillTimersOf(window);
  ForgetWindowInQueue(window);
  // This frees the Window, so w must not be used below. The handle is given back last, once no
  // record stands under it.
  s.windows.erase(window);
  CurrentWindowDirectory().ReleaseHandle(window);
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

HWND CreateWindow(const char* class_name, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu_or_id, HINSTANCE instance, void* create_param) {
  return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu_or_id, instance,
                        create_param);
}

// The record is entered in the table before the first message, because the window procedure may
// already call functions that look the handle up. Returns 0 for an unknown class, a child without
// a parent window, no free handle, or a window that refuses creation.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    void* create_param) {
  const WindowClass* c = FindWindowClass(class_name, instance);
  if (c == nullptr) return 0;
  if ((style & WS_CHILD) && !IsWindow(parent)) return 0;
  HWND handle = CurrentWindowDirectory().AllocateHandle(!(style & WS_CHILD));
  if (handle == 0) return 0;

  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.handle = handle;
  w.window_class = c;
  w.procedure = c->procedure;
  // Held back so that ShowWindow at the end sees a change and does its full work, WM_SHOWWINDOW
  // included.
  w.style = style & ~WS_VISIBLE;
  w.ex_style = ex_style;
  w.instance = instance;
  w.text = title != nullptr ? title : "";
  w.extra.assign(static_cast<size_t>(c->window_extra), 0);
  // One argument has two meanings: the control id for a child, the menu for any other window.
  if (style & WS_CHILD) {
    w.parent = parent;
    w.id = static_cast<WORD>(menu_or_id);
  } else {
    // A control passed as the parent is replaced by its top-level window, so that owners are
    // top-level windows.
    w.owner = parent != 0 ? TopLevelOf(parent) : 0;
    w.menu = menu_or_id;
    if (w.menu == 0 && !c->menu_name.empty()) w.menu = LoadMenu(instance, c->menu_name.c_str());
  }
  const int screen_width = CurrentDisplay().Columns() * platform::gdi::kCellWidth;
  const int screen_height = CurrentDisplay().Rows() * platform::gdi::kCellHeight;
  // A default x also resets y, and a default width also sets the height. A top-level window then
  // takes the rest of the screen: with x = 80 on a screen 640 wide, the width is 560. A child
  // becomes empty and waits for its parent to size it.
  if (!(style & WS_CHILD)) {
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = screen_width - x, height = screen_height - y;
  } else {
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (width == CW_USEDEFAULT) width = 0, height = 0;
  }
  w.rect.left = static_cast<int16_t>(x);
  w.rect.top = static_cast<int16_t>(y);
  w.rect.right = static_cast<int16_t>(x + std::max(width, 0));
  w.rect.bottom = static_cast<int16_t>(y + std::max(height, 0));

  // Only the pointer moves into the table; the Window stays where it is, so w remains usable.
  WindowManager().windows.emplace(handle, std::move(record));
  if (w.parent != 0) {
    FindWindowRecord(w.parent)->children.push_back(handle);
  } else {
    WindowManager().top_level.push_back(handle);
    ResizeSurface(w);
  }
  // WM_NCCREATE refuses with 0 and WM_CREATE with -1. Either way the half-made window goes through
  // DestroyWindow, so it still gets WM_DESTROY.
  if (!SendMessage(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(create_param)) ||
      SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(create_param)) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE.
  if (!IsWindow(handle)) return 0;
  RECT client;
  GetClientRect(handle, &client);
  SendMessage(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

// Owned windows go first, then the window is hidden and gives up focus and capture. WM_DESTROY
// reaches it before its children are destroyed, WM_NCDESTROY after them. The destroying flag makes
// a second call from one of these handlers return FALSE instead of starting over.
BOOL DestroyWindow(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || w->destroying) return FALSE;
  w->destroying = true;
  // Owned top-level windows go first.
  std::vector<HWND> owned;
  // Collected first, because each DestroyWindow removes entries from this same list.
  for (HWND top : WindowManager().top_level) {
    Window* t = FindWindowRecord(top);
    if (t != nullptr && t->owner == window) owned.push_back(top);
  }
  for (HWND h : owned) DestroyWindow(h);

  bool was_active = WindowManager().active == window;
  if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
  w = FindWindowRecord(window);
  if (w == nullptr) return TRUE;
  if (WindowManager().focus == window || IsChild(window, WindowManager().focus)) {
    HWND old = WindowManager().focus;
    // Cleared before the message, so a handler that asks for the focus no longer finds the dying
    // window.
    WindowManager().focus = 0;
    if (IsWindow(old)) SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  if (WindowManager().capture == window || IsChild(window, WindowManager().capture))
    WindowManager().capture = 0;
  SendMessage(window, WM_DESTROY, 0, 0);
  w = FindWindowRecord(window);
  if (w == nullptr) return TRUE;
  // A copy, since each child removes itself from the parent's list as it goes.
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyWindow(child);
  SendMessage(window, WM_NCDESTROY, 0, 0);
  // Read now, because DestroyRecord frees w.
  HWND parent = w->parent;
  DestroyRecord(window);
  if (parent != 0) InvalidateRect(parent, nullptr, TRUE);
  // Hiding a visible window has already passed the activation on in ShowWindow; this serves a
  // window that is still active, such as one that was not visible.
  if (was_active && WindowManager().active == window) {
    WindowManager().active = 0;
    HWND next = NextToActivate(window);
    if (next != 0) SetActiveWindow(next);
  }
  ScreenChanged();
  return TRUE;
}

// TRUE also covers windows that the directory reports as foreign. Those have no record here, so
// TRUE does not promise that FindWindowRecord succeeds.
BOOL IsWindow(HWND window) {
  if (FindWindowRecord(window) != nullptr) return TRUE;
  if (window == 0 || window == HWND_BROADCAST) return FALSE;
  return CurrentWindowDirectory().IsForeignWindow(window) ? TRUE : FALSE;
}

// Counts descendants at any depth, but not the window itself. A window of 0 gives FALSE, so
// callers can pass the focus or capture without a test.
BOOL IsChild(HWND parent, HWND window) {
  if (parent == 0) return FALSE;
  for (Window* w = FindWindowRecord(window); w != nullptr && w->parent != 0;
       w = FindWindowRecord(w->parent)) {
    if (w->parent == parent) return TRUE;
  }
  return FALSE;
}

// For a top-level window this is its owner, or 0 if it has none.
HWND GetParent(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  return w->parent != 0 ? w->parent : w->owner;
}

// Children are taken in order of creation, so GW_CHILD and GW_HWNDFIRST give the oldest. Top-level
// windows are stored bottom first and are turned round here, so that first means topmost and next
// means the one below.
HWND GetWindow(HWND window, UINT relation) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  const std::vector<HWND>* siblings = &WindowManager().top_level;
  std::vector<HWND> top_down;
  if (w->parent != 0) {
    siblings = &FindWindowRecord(w->parent)->children;
  } else {
    top_down.assign(WindowManager().top_level.rbegin(), WindowManager().top_level.rend());  // topmost first
    siblings = &top_down;
  }
  auto it = std::find(siblings->begin(), siblings->end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings->front();
    case GW_HWNDLAST:
      return siblings->back();
    case GW_HWNDNEXT:
      return (it + 1) < siblings->end() ? *(it + 1) : 0;
    case GW_HWNDPREV:
      return it > siblings->begin() ? *(it - 1) : 0;
    default:
      return 0;
  }
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM data) {
  // Works on a copy, topmost first, because the callback may create, destroy or restack windows;
  // those gone by their turn are skipped.
  std::vector<HWND> order(WindowManager().top_level.rbegin(), WindowManager().top_level.rend());
  for (HWND h : order)
    if (IsWindow(h) && !callback(h, data)) return FALSE;
  return TRUE;
}

// Visits each child before its own children. FALSE means that the callback stopped the walk or
// that the parent has no record.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data) {
  Window* p = FindWindowRecord(parent);
  if (p == nullptr) return FALSE;
  std::vector<HWND> children = p->children;
  for (HWND h : children) {
    if (!IsWindow(h)) continue;
    if (!callback(h, data)) return FALSE;
    // The inner call also returns FALSE when the callback has just destroyed h. Only if h still
    // exists was it a request to stop.
    if (!EnumChildWindows(h, callback, data) && IsWindow(h)) return FALSE;
  }
  return TRUE;
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return FALSE;
  bool was_visible = (w->style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (show != was_visible) {
    // Sent before the style changes, so the handler still sees the old state. It may also destroy
    // the window, hence the new lookup.
    SendMessage(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    w = FindWindowRecord(window);
    if (w == nullptr) return FALSE;
    if (show) {
      w->style |= WS_VISIBLE;
      MarkForPaint(window, true);
    } else {
      w->style &= ~WS_VISIBLE;
      // The parent has to repaint the area the child covered.
      if (w->parent != 0) InvalidateRect(w->parent, nullptr, TRUE);
      if (WindowManager().focus == window || IsChild(window, WindowManager().focus)) {
        // A hidden window must not keep the keyboard, so the focus moves to the parent, also when
        // a descendant held it.
        if (w->parent != 0) SetFocus(w->parent);
      }
    }
    if (w->parent == 0) w->frame_dirty = true;
    ScreenChanged();
  }
  if (IsTopLevel(*w)) {
    // Activation is tried even if the window was already visible, so SW_SHOW on a visible window
    // brings it to the user; the three commands named here leave the active window alone.
    if (show && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE) {
      SetActiveWindow(window);
    } else if (!show && WindowManager().active == window) {
      // The successor is chosen first, because the deactivation message names it. If there is
      // none, the focus is dropped.
      HWND next = NextToActivate(window);
      WindowManager().active = 0;
      SendActivate(window, WA_INACTIVE, next);
      if (next != 0)
        SetActiveWindow(next);
      else if (WindowManager().focus != 0)
        SetFocus(0);
    }
  }
  return was_visible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) { return IsReallyVisible(window) ? TRUE : FALSE; }

// Returns whether the window was disabled before. A call that changes nothing sends no message and
// repaints nothing.
BOOL EnableWindow(HWND window, BOOL enable) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return FALSE;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (enable && was_disabled) {
    w->style &= ~WS_DISABLED;
    SendMessage(window, WM_ENABLE, TRUE, 0);
    InvalidateRect(window, nullptr, TRUE);
  } else if (!enable && !was_disabled) {
    w->style |= WS_DISABLED;
    // Input must not stay with a disabled window, so the focus is taken from it and from its
    // descendants before WM_ENABLE is sent.
    if (WindowManager().focus == window || IsChild(window, WindowManager().focus)) SetFocus(0);
    if (WindowManager().capture == window) WindowManager().capture = 0;
    SendMessage(window, WM_ENABLE, FALSE, 0);
    InvalidateRect(window, nullptr, TRUE);
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  Window* w = FindWindowRecord(window);
  // A foreign window has no style here and counts as enabled as long as it exists.
  if (w == nullptr) return IsWindow(window);
  return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL IsIconic(HWND window) {
  Window* w = FindWindowRecord(window);
  return w != nullptr && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return FALSE;
  RECT old = w->rect;
  w->rect.left = static_cast<int16_t>(x);
  w->rect.top = static_cast<int16_t>(y);
  w->rect.right = static_cast<int16_t>(x + std::max(width, 0));
  w->rect.bottom = static_cast<int16_t>(y + std::max(height, 0));
  // Done before the messages, so that handlers already find a surface of the new size.
  ResizeSurface(*w);
  // WM_MOVE is sent only for a changed position and WM_SIZE only for a changed size, which carries
  // the client area rather than the outer size.
  if (old.left != w->rect.left || old.top != w->rect.top)
    SendMessage(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (old.right - old.left != width || old.bottom - old.top != height) {
    RECT client;
    GetClientRect(window, &client);
    SendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
  if (!IsWindow(window)) return TRUE;
  if (w->parent != 0 && repaint) InvalidateRect(w->parent, nullptr, TRUE);
  if (repaint) InvalidateRect(window, nullptr, TRUE);
  ScreenChanged();
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return FALSE;
  // A part that is not to change is filled in from the present rectangle, so MoveWindow sees no
  // difference and sends no message for it.
  if (flags & SWP_NOMOVE) x = w->rect.left, y = w->rect.top;
  if (flags & SWP_NOSIZE) width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  MoveWindow(window, x, y, width, height, !(flags & SWP_NOREDRAW));
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

void GetWindowRect(HWND window, RECT* rect) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || rect == nullptr) return;
  if (w->parent == 0) {
    *rect = w->rect;
    return;
  }
  // A child's rectangle is relative to the client area of its parent, while a top-level window's
  // is already in screen coordinates.
  RECT parent = ClientOnScreen(w->parent);
  rect->left = static_cast<int16_t>(parent.left + w->rect.left);
  rect->top = static_cast<int16_t>(parent.top + w->rect.top);
  rect->right = static_cast<int16_t>(parent.left + w->rect.right);
  rect->bottom = static_cast<int16_t>(parent.top + w->rect.bottom);
}

void GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  // Shifted to the origin: a client area from (8, 16) to (88, 64) on the surface is reported as
  // (0, 0) to (80, 48).
  RECT r = ClientOnSurface(window);
  *rect = RECT{0, 0, static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top)};
}

void ClientToScreen(HWND window, POINT* point) {
  if (point == nullptr) return;
  RECT r = ClientOnScreen(window);
  point->x = static_cast<int16_t>(point->x + r.left);
  point->y = static_cast<int16_t>(point->y + r.top);
}

void ScreenToClient(HWND window, POINT* point) {
  if (point == nullptr) return;
  RECT r = ClientOnScreen(window);
  point->x = static_cast<int16_t>(point->x - r.left);
  point->y = static_cast<int16_t>(point->y - r.top);
}

namespace {

bool Contains(const RECT& r, POINT p) {
  // The right and bottom edges lie outside, so windows that touch never both claim a point.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A group box lets the mouse through to the controls it frames.
bool IsGroupBox(const Window& w) {
  return w.window_class != nullptr && strcasecmp(w.window_class->name.c_str(), "BUTTON") == 0 &&
         (w.style & 0x0F) == BS_GROUPBOX;
}

// Tries the children from the newest back, so the later one wins where two overlap, and goes down
// into the first hit. Without a hit the window itself is the answer. Disabled children are found
// too.
HWND DeepestAt(HWND window, POINT screen) {
  Window* w = FindWindowRecord(window);
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = FindWindowRecord(*it);
    if (c == nullptr || !(c->style & WS_VISIBLE) || IsGroupBox(*c)) continue;
    RECT r;
    GetWindowRect(*it, &r);
    if (Contains(r, screen)) return DeepestAt(*it, screen);
  }
  return window;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
  // Read from the end, which is the topmost window. A point on the frame gives the top-level
  // window, as no child contains it.
  const auto& order = WindowManager().top_level;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Window* w = FindWindowRecord(*it);
    if (!(w->style & WS_VISIBLE) || !Contains(w->rect, point)) continue;
    return DeepestAt(*it, point);
  }
  return 0;
}

void SetWindowText(HWND window, const char* text) {
  // Sent as a message, so that a window procedure can act on its new text; a null text becomes an
  // empty one.
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

int GetWindowText(HWND window, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Leaves a valid empty string even if the window procedure copies nothing.
  buffer[0] = '\0';
  return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)),
                                      reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND window) { return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0)); }

// The index is tried as a named field first, then as a dialog field, and last as an offset into
// the extra bytes of the class. 0 may be a stored value or mean that there is nothing to read.
LONG_PTR GetWindowLong(HWND window, int index) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->ex_style);
    case GWL_ID:
      return w->id;
    case GWW_HWNDPARENT:
      return GetParent(window);
    case GWW_HINSTANCE:
      return w->instance;
    case GWL_USERDATA:
      return w->user_data;
    default:
      break;
  }
  // In a dialog these indices reach the dialog's own fields, even where the same offset exists in
  // the extra bytes.
  if (w->dialog) {
    if (index == DWL_MSGRESULT) return w->dialog->message_result;
    if (index == DWL_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog->procedure);
    if (index == DWL_USER) return w->dialog->user;
  }
  // Negative values are ruled out before the cast, which would make them huge. The whole LONG must
  // lie within the extra bytes.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
  LONG value = 0;
  // Copied byte by byte because the offset need not be aligned for a LONG.
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// Uses the same order of lookup as GetWindowLong and returns the value held before.
LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  LONG_PTR old = GetWindowLong(window, index);
  switch (index) {
    case GWL_WNDPROC:
      w->procedure = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_STYLE:
      // Replaces all style bits at once and repaints; it sends none of the messages that
      // ShowWindow or EnableWindow would.
      w->style = static_cast<DWORD>(value);
      InvalidateRect(window, nullptr, TRUE);
      return old;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<DWORD>(value);
      return old;
    case GWL_ID:
      w->id = static_cast<WORD>(value);
      return old;
    case GWL_USERDATA:
      w->user_data = value;
      return old;
    default:
      break;
  }
  if (w->dialog) {
    if (index == DWL_MSGRESULT) {
      w->dialog->message_result = value;
      return old;
    }
    if (index == DWL_DLGPROC) {
      w->dialog->procedure = reinterpret_cast<DLGPROC>(value);
      return old;
    }
    if (index == DWL_USER) {
      w->dialog->user = value;
      return old;
    }
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
  LONG stored = static_cast<LONG>(value);
  std::memcpy(w->extra.data() + index, &stored, sizeof stored);
  return old;
}

// Extra bytes hold words low byte first: 0x34 followed by 0x12 reads as 0x1234. With 4 extra
// bytes, 2 is the last valid index.
WORD GetWindowWord(HWND window, int index) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  // Negative indices are the named fields, shared with GetWindowLong and cut to 16 bits.
  if (index < 0) return static_cast<WORD>(GetWindowLong(window, index));
  if (static_cast<size_t>(index) + sizeof(WORD) > w->extra.size()) return 0;
  return static_cast<WORD>(w->extra[index] | (w->extra[index + 1] << 8));
}

WORD SetWindowWord(HWND window, int index, WORD value) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return 0;
  if (index < 0) return static_cast<WORD>(SetWindowLong(window, index, value));
  if (static_cast<size_t>(index) + sizeof(WORD) > w->extra.size()) return 0;
  WORD old = GetWindowWord(window, index);
  // The same byte order as in GetWindowWord, which must change together with this.
  w->extra[index] = LOBYTE(value);
  w->extra[index + 1] = HIBYTE(value);
  return old;
}

// Ignores case, and a null string compares as an empty one, so null and "" are equal.
int lstrcmpi(const char* a, const char* b) {
  return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

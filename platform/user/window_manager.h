// Inside the window manager: the records behind window handles and the services that the
// pieces of USER (loop, painting, dialogs, controls, menus) share. Not for the client.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/resource_types.h"
#include "platform/user/api.h"

namespace platform::user {

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::string menu_name;
  int window_extra = 0;
  bool system = false;
};

// The private data of a control class, owned by its window.
struct ControlState {
  virtual ~ControlState() = default;
};

struct DialogState {
  DLGPROC procedure = nullptr;
  bool ended = false;
  int result = 0;
  WORD default_id = 0;
  HWND last_focus = 0;
  LONG_PTR message_result = 0;
  LONG_PTR user = 0;
  // Where the template asked for the dialog (pixels), whether on the screen (DS_ABSALIGN)
  // rather than centred over the owner, and the rectangle it was given, to place it again
  // when the screen changes its size.
  POINT asked;
  bool absolute = false;
  RECT placed;
};

struct Window {
  HWND handle = 0;
  const WindowClass* window_class = nullptr;
  WNDPROC procedure = nullptr;
  HWND parent = 0;  // 0 for top-level windows
  HWND owner = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  WORD id = 0;
  HINSTANCE instance = 0;
  std::string text;
  RECT rect;  // relative to the parent's client area; screen pixels for top-level windows
  HMENU menu = 0;
  HMENU system_menu = 0;
  std::vector<HWND> children;  // in creation order, which is the tab order
  std::vector<BYTE> extra;
  LONG_PTR user_data = 0;
  bool destroying = false;
  bool redraw = true;
  bool needs_paint = false;
  bool needs_erase = false;
  int paint_count = 0;
  HWND last_focus = 0;  // for top-level windows: the descendant that had the focus
  std::unique_ptr<DialogState> dialog;
  std::unique_ptr<ControlState> control;
  std::unique_ptr<gdi::Surface> surface;  // top-level windows paint into their own surface
  bool frame_dirty = true;
};

Window* FindWindowRecord(HWND window);
const WindowClass* FindWindowClass(const char* name, HINSTANCE instance);
void RegisterSystemClasses();

// After the screen changed its size: a dialog that still has the place it was given goes where
// it would be placed now (centred over its owner, inside the screen).
void PlaceDialogAgain(HWND dialog);

// Top-level windows from the bottom of the stack to its top.
const std::vector<HWND>& TopLevelWindows();
void BringToTop(HWND window);
HWND TopLevelOf(HWND window);
bool IsTopLevel(const Window& window);

// Non-client insets of a window in pixels (frame, caption, menu bar).
RECT NonClientInsets(const Window& window);
// The client area of a window in the pixels of its top-level window's surface.
RECT ClientOnSurface(HWND window);
// The client area in screen pixels.
RECT ClientOnScreen(HWND window);
bool IsReallyVisible(HWND window);

// Sends WM_COMMAND with a notification to the control's parent.
void NotifyParent(HWND control, WORD code);
// Text without the '&' marks; `mnemonic` gets the marked character (0 when there is none).
std::string StripMnemonic(const std::string& text, char* mnemonic = nullptr);

// Painting.
void MarkForPaint(HWND window, bool erase);
void ScreenChanged();
// Draws frames, captions and menu bars that changed and composes the screen if needed.
void RefreshScreen();
void ResizeSurface(Window& window);

// The loop: posts an input event for retrieval; keyboard state.
void QueueKey(WORD virtual_key, BYTE character, WORD modifiers, bool down);
void QueueMouse(UINT message, int x, int y, WORD modifiers);
void KillTimersOf(HWND window);
void ForgetWindowInQueue(HWND window);
void SetAsyncKey(int virtual_key, bool down);
// Messages from other tasks of the desktop: a send is handled at once (InSendMessage is TRUE
// meanwhile), a post is queued with what keeps its lParam's pointee alive until it has been
// handled. Both are dropped when the window is gone.
LRESULT HandleForeignSend(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void QueueForeignPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<const void> keep);

// Menus.
void DestroyMenuTree(HMENU menu);
std::string MenuBarText(HMENU menu);
// The items of a menu bar `width` cells wide: each label with a blank on either side, those
// whose text starts with a backspace at the right end.
struct MenuBarEntry {
  int position = 0;  // the item's position in the menu
  int column = 0;    // cells from the bar's left end
  std::string label;
  char mnemonic = 0;
  bool greyed = false;
};
std::vector<MenuBarEntry> MenuBarLayout(HMENU menu, int width);
void PaintMenuBar(gdi::Surface& surface, HWND window, HMENU menu, int left, int row, int width);
// Works the window's menu bar (`key` 0, as F10 does, or the mnemonic Alt was pressed with) or
// its system menu (`key` ' ') in a loop of its own until an item is chosen or the menu closes.
// With `click`, a press at those screen pixels on the menu bar starts it.
void TrackMenu(HWND window, UINT key, const POINT* click = nullptr);
// Where a press at screen pixels lands on a top-level window: HTCLIENT, HTMENU, HTSYSMENU or
// HTCAPTION (the rest of the frame).
WPARAM NonClientHit(const Window& window, POINT point);
bool MenuLoopActive();
// Draws the open popup over the composed screen.
void DrawOpenMenu(gdi::Surface& screen);

// Dialog templates: the one way dialogs and message boxes are built.
HWND CreateDialogFromTemplate(const res::Dialog* dialog_template, HINSTANCE instance, HWND owner,
                              DLGPROC procedure, LPARAM param);
int RunModalDialog(HWND dialog, HWND owner);

// The caret's place on the screen, false while no caret shows.
bool CaretOnScreen(POINT* point);

// Icons: the text shown for an icon handle.
std::string IconGlyph(HICON icon);

// Controls' window procedures.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);

template <typename State>
State* ControlStateOf(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr) return nullptr;
  if (!w->control) w->control = std::make_unique<State>();
  return static_cast<State*>(w->control.get());
}

}  // namespace platform::user

// What automation (the headless driver, the script runner, later the terminal back end's
// menu tracking) needs from the window manager beyond the public API.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/kernel/types.h"

namespace platform::user {

// Message boxes: every box is offered to the hook first. An answer ends the box at once with
// that button; no answer runs the box as a modal dialog.
struct BoxRequest {
  HWND owner;
  std::string text;
  std::string caption;
  UINT style;
  int default_button;  // IDOK, IDYES ... as MB_DEFBUTTONn chooses
};
using BoxHook = std::function<std::optional<int>(const BoxRequest&)>;
void SetBoxHook(BoxHook hook);
// The message box that is running now (the innermost one), or 0.
HWND OpenMessageBox();

// Chooses item `position` of `menu`, which belongs to `window` (its menu bar, a popup of it, or
// its system menu): sends WM_INITMENU and WM_INITMENUPOPUP as a user's opening the menu does,
// then posts WM_COMMAND (WM_SYSCOMMAND for the system menu). Returns false, with the reason,
// for a greyed or disabled item, a separator or a popup.
bool ChooseMenuItem(HWND window, HMENU menu, int position, std::string* why);

// The number of MessageBeep calls so far.
int BeepCount();
// The title last given to SetHostTitle.
std::string HostTitle();
// The number of times a window has begun painting.
int PaintCount(HWND window);
// Holds a key down (or lets it go) as the keyboard's state, outside the queue.
void HoldKey(int virtual_key, bool down);
// The dialog's default button identifier (0 for none); whether a dialog's loop has ended.
WORD DefaultButtonOf(HWND dialog);
bool IsDialogWindow(HWND window);

}  // namespace platform::user

// The headless test driver: what a person at the screen does, for tests and scripts. It finds
// windows and controls, presses keys, types, clicks, chooses menu items, reads texts, states
// and list lines, answers message boxes and runs the message loop until something happens.
//
// Input is queued the way a back end delivers it; it takes effect when the loop runs: either
// RunUntilIdle / RunUntil here, or a program's own loop. Actions that must happen inside a
// modal dialog's loop are queued with WhenIdle before the dialog starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace platform::headless {

// Puts the headless display in place and takes over message boxes (answered at once, see
// SetBoxesAnswerAtOnce). Tests call it first; it also clears queued answers and shown boxes.
void Install();

struct ShownBox {
  HWND owner;
  std::string text, caption;
  UINT style;
};

// Queued answers are used by the next boxes in order. When boxes are answered at once (the
// default), a box with no queued answer takes its default button; otherwise it shows as a
// dialog that waits for a key or a click.
void AnswerNextBox(int button);
void SetBoxesAnswerAtOnce(bool at_once);
const std::vector<ShownBox>& ShownBoxes();
void ClearShownBoxes();

// Finding windows. Captions compare exactly; 0 when there is none.
HWND FindTopWindow(const std::string& caption, const char* class_name = nullptr);
// A control with the identifier anywhere below `parent`.
HWND FindControl(HWND parent, int id);
// A control whose text, '&' marks removed, is `text` (letter case ignored).
HWND FindControlByText(HWND parent, const std::string& text);

// Input. Modifiers are KEYMOD_SHIFT, KEYMOD_CONTROL and KEYMOD_ALT.
void PressKey(WORD virtual_key, WORD modifiers = 0);
void TypeText(const std::string& text);  // into the window with the focus
void TypeInto(HWND control, const std::string& text);
void Click(HWND window);  // left button at the window's centre
void DoubleClick(HWND window);
void RightClick(HWND window);
void ClickListLine(HWND list, int line, bool double_click = false);
// A key name such as "enter", "ctrl+o", "shift+tab", "alt+f4", "f1", "a"; false when unknown.
bool PressKeyByName(const std::string& name, std::string* why);
// Reads such a key name into its virtual key and modifiers.
bool ParseKeyName(const std::string& name, WORD* virtual_key, WORD* modifiers, std::string* why);
// The key state without a key event (a key held down while something else happens).
void HoldKey(WORD virtual_key, bool down);

// Menus: the path names a menu-bar item and, for a popup, one of its items. Items compare
// without '&' and without the shortcut text after the tab, letter case ignored.
bool ChooseMenu(HWND window, const std::vector<std::string>& path, std::string* why);
bool ChooseSystemMenu(HWND window, const std::string& item, std::string* why);
// MF_* state of an item found by its path, or 0xFFFF.
UINT MenuItemState(HWND window, const std::vector<std::string>& path);

// Reading.
std::string TextOf(HWND window);
bool IsChecked(HWND button);
std::vector<std::string> ListLines(HWND list);
std::vector<int> SelectedLines(HWND list);
// The window tree of every top-level window, with each control's identifier, class, text,
// state and list lines. Texts of masked edits show as stars.
std::string DumpWindows();
// The screen model's rows as text.
std::string ScreenText();

// The loop. Each message goes to `body`, by default TranslateMessage and DispatchMessage.
using LoopBody = std::function<void(MSG&)>;
// Handles messages until none is left (painting and due timers included).
void RunUntilIdle(const LoopBody& body = {});
// Handles messages, waiting for more, until `done` is true (true) or `timeout_ms` has passed
// (false).
bool RunUntil(const std::function<bool()>& done, int timeout_ms, const LoopBody& body = {});
// Actions run one at a time, in order, from inside whichever loop runs when its queue is
// empty; so they also drive modal dialogs and message boxes.
void WhenIdle(std::function<void()> action);
size_t PendingIdleActions();
// After `milliseconds` the watchdog ends every dialog with -1 and posts WM_QUIT, so that a test
// whose loop would never end fails instead. 0 stops it.
void SetWatchdog(int milliseconds);
bool WatchdogFired();

void SetMousePresent(bool present);
int BeepCount();
int PaintCount(HWND window);

}  // namespace platform::headless

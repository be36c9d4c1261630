// Cursors, icons, the beep and system metrics.
#include <map>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/kernel/resources.h"
#include "platform/user/automation.h"
#include "platform/user/display.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// System cursors and icons have fixed handles; icons of modules are numbered after them.
constexpr HCURSOR kArrow = 0x7F00;
constexpr HCURSOR kIBeam = 0x7F01;
constexpr HCURSOR kWait = 0x7F02;
constexpr HCURSOR kCross = 0x7F03;

// The state behind all functions here, one per process, reached through Cursors().
struct State {
  HCURSOR cursor = kArrow;
  int show_count = 0;
  POINT position;
  int beeps = 0;
  std::string host_title;
  // The text drawn for each icon handle; LoadIcon adds the icons of modules to the system ones
  // listed here.
  std::map<HICON, std::string> icons = {
      {0x7F10, "[=]"}, {0x7F11, "(X)"}, {0x7F12, "(?)"}, {0x7F13, "(!)"}, {0x7F14, "(i)"}};
  // Handles already given out, keyed by module and upper-cased name.
  std::map<std::pair<HINSTANCE, std::string>, HICON> loaded;
  // Starts above the fixed system handles, so the two ranges do not collide.
  HICON next_icon = 0x7F40;
  HWND caret_window = 0;
  POINT caret;
  int caret_hidden = 1;  // shown while 0
};

State& Cursors() {
  static State state;
  return state;
}

}  // namespace

std::string IconGlyph(HICON icon) {
  auto found = Cursors().icons.find(icon);
  return found == Cursors().icons.end() ? std::string() : found->second;
}

int BeepCount() { return Cursors().beeps; }
std::string HostTitle() { return Cursors().host_title; }

bool CaretOnScreen(POINT* point) {
  State& c = Cursors();
  // `point` is written only when the caret shows, so callers must check the result first.
  if (c.caret_window == 0 || c.caret_hidden > 0 || !IsWindowVisible(c.caret_window)) return false;
  *point = c.caret;
  // The caret is kept in client coordinates and converted on each call, so it follows its window
  // when that moves.
  ClientToScreen(c.caret_window, point);
  return true;
}

}  // namespace platform::user

using namespace platform::user;

HCURSOR LoadCursor(HINSTANCE, const char* name) {
  // A null or unknown name gives the arrow rather than a failure.
  std::string n = name != nullptr ? name : "";
  if (n == IDC_IBEAM) return kIBeam;
  if (n == IDC_WAIT) return kWait;
  if (n == IDC_CROSS) return kCross;
  return kArrow;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = Cursors().cursor;
  Cursors().cursor = cursor;
  // Setting the same cursor again costs no redraw.
  if (old != cursor) ScreenChanged();
  // The hourglass must show before the work it announces, which may not return to the loop
  // until it is done.
  if (old != cursor && (cursor == kWait || old == kWait)) RefreshScreen();
  return old;
}

HCURSOR GetCursor() { return Cursors().cursor; }

int ShowCursor(BOOL show) {
  Cursors().show_count += show ? 1 : -1;
  return Cursors().show_count;
}

void SetCursorPos(int x, int y) {
  Cursors().position = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

void GetCursorPos(POINT* point) {
  if (point != nullptr) *point = Cursors().position;
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
  std::string n = name != nullptr ? name : "";
  // Without a module the name means a system icon, and an unknown one gets the plain "[=]".
  if (instance == 0) {
    if (n == IDI_HAND) return 0x7F11;
    if (n == IDI_QUESTION) return 0x7F12;
    if (n == IDI_EXCLAMATION) return 0x7F13;
    if (n == IDI_ASTERISK) return 0x7F14;
    return 0x7F10;
  }
  const res::Icon* icon = platform::FindIconResource(instance, name);
  if (icon == nullptr) return 0;
  std::string key = n;
  // Names match without regard to case: "Logo" and "LOGO" share one handle. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  auto found = Cursors().loaded.find({instance, key});
  // Loading an icon again returns its first handle, so repeated calls do not use up numbers.
  if (found != Cursors().loaded.end()) return found->second;
  HICON handle = Cursors().next_icon++;
  Cursors().icons[handle] = icon->glyph != nullptr ? icon->glyph : "";
  Cursors().loaded[{instance, key}] = handle;
  return handle;
}

void MessageBeep(UINT kind) {
  ++Cursors().beeps;
  CurrentDisplay().Beep(kind);
}

void SetHostTitle(const char* title) {
  std::string shown;
  for (const char* at = title; *at != '\0'; ++at) {
    // Only printable ASCII is kept, so control bytes such as escape do not reach the display
    // through a title: "A\tB" becomes "AB". `title` itself must not be null.
    if (*at >= 0x20 && *at < 0x7F) shown += *at;
  }
  Cursors().host_title = shown;
  CurrentDisplay().SetTitle(shown.c_str());
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      // Sizes are in pixels and computed from the display on each call, so they follow a change of
      // its size.
      return CurrentDisplay().Columns() * platform::gdi::kCellWidth;
    case SM_CYSCREEN:
      return CurrentDisplay().Rows() * platform::gdi::kCellHeight;
    case SM_CYCAPTION:
    case SM_CYMENU:
    case SM_CYBORDER:
      return platform::gdi::kCellHeight;
    case SM_CXBORDER:
      return platform::gdi::kCellWidth;
    case SM_CXICON:
      // Three cells wide, the length of the system icons' texts.
      return 3 * platform::gdi::kCellWidth;
    case SM_CYICON:
      return platform::gdi::kCellHeight;
    case SM_MOUSEPRESENT:
      return CurrentDisplay().MousePresent() ? 1 : 0;
    default:
      return 0;
  }
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_HIGHLIGHT:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_GRAYTEXT:
      return RGB(128, 128, 128);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    default:
      return RGB(0, 0, 0);
  }
}

BOOL CreateCaret(HWND window, HBITMAP, int, int) {
  if (!IsWindow(window)) return FALSE;
  // There is one caret for the whole process; a new one replaces the old, whichever window had it.
  DestroyCaret();
  Cursors().caret_window = window;
  Cursors().caret = POINT{};
  // A new caret starts hidden, and one ShowCaret brings it up.
  Cursors().caret_hidden = 1;
  return TRUE;
}

BOOL DestroyCaret() {
  if (Cursors().caret_window == 0) return FALSE;
  // Position and hide count stay as they were; CreateCaret resets both.
  Cursors().caret_window = 0;
  ScreenChanged();
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (Cursors().caret_window == 0) return FALSE;
  Cursors().caret = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  ScreenChanged();
  return TRUE;
}

void GetCaretPos(POINT* point) {
  if (point != nullptr) *point = Cursors().caret;
}

BOOL ShowCaret(HWND window) {
  State& c = Cursors();
  // Window 0 stands for whichever window has the caret. Refusing when the count is already 0 keeps
  // it from going negative, so an extra ShowCaret cannot cancel a later HideCaret.
  if (c.caret_window == 0 || (window != 0 && window != c.caret_window) || c.caret_hidden == 0) return FALSE;
  --c.caret_hidden;
  ScreenChanged();
  return TRUE;
}

BOOL HideCaret(HWND window) {
  State& c = Cursors();
  if (c.caret_window == 0 || (window != 0 && window != c.caret_window)) return FALSE;
  // Hiding nests: after two calls it takes two ShowCaret calls to see the caret again.
  ++c.caret_hidden;
  ScreenChanged();
  return TRUE;
}

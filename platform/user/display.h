// The display back end: what shows the screen model and gives the layer its input. The
// headless back end implements it for tests and scripts; the terminal back end (ncurses)
// implements it for people. A back end reads input from its own descriptors (registered as
// event sources) and hands it to the layer through the Deliver* functions below.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/kernel/types.h"

namespace platform::user {

enum class CursorShape { kArrow, kHourglass, kIBeam, kCross };

struct DisplayState {
  CursorShape cursor = CursorShape::kArrow;
  int cursor_shown = 0;  // the ShowCursor count; the cursor shows while it is 0 or more
  POINT cursor_position;
  HWND focus = 0;
  bool caret_shown = false;  // the text caret, at screen pixels
  POINT caret;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Screen size in character cells.
  virtual int Columns() = 0;
  virtual int Rows() = 0;
  virtual bool MousePresent() = 0;
  // Whether greyed text (COLOR_GRAYTEXT) looks different from black text here. A terminal with
  // neither colours nor a dim attribute shows both alike, so menus mark their greyed items.
  virtual bool ShowsGreyText() { return true; }
  // Shows the composed screen; called when something changed, from the message loop.
  virtual void Present(const gdi::Surface& screen, const DisplayState& state) = 0;
  virtual void Beep(UINT kind) = 0;
  // The title of the terminal window the program runs in; nothing on a display without one.
  virtual void SetTitle(const char*) {}
  // Runs the program `argv` (argv[0] looked up on PATH) and waits for it to end. The terminal
  // back end lends it the terminal; the others give it none (standard input, output and error
  // on /dev/null). Its exit status (127 when it could not be run), or -1 when it could not be
  // started or was killed.
  virtual int RunForegroundProgram(char* const argv[]);
};

// Runs a program in the foreground of the current display (DisplayBackend above).
int RunForegroundProgram(char* const argv[]);
// Starts `argv` and waits for it. With `terminal` it shares the program's standard input,
// output and error, and the program ignores the keyboard's interrupt and quit signals while
// it waits; otherwise the program gets /dev/null. The exit status, or -1.
int RunProgramAndWait(char* const argv[], bool terminal);

// nullptr gives the null display (80 by 25 cells, a mouse, shows nothing).
void SetDisplay(DisplayBackend* display);
DisplayBackend& CurrentDisplay();

// The last composed screen.
const gdi::Surface& ScreenModel();

// Input from the back end. A key is its virtual key, the character it produces (0 for none;
// with Ctrl held a letter produces its control code) and the KEYMOD_* modifiers held.
void DeliverKey(WORD virtual_key, BYTE character, WORD modifiers, bool down);
// A mouse message (WM_MOUSEMOVE, WM_LBUTTONDOWN ... WM_RBUTTONDBLCLK) at screen pixels.
void DeliverMouse(UINT message, int x, int y, WORD modifiers);
// The screen changed its size: windows that fill it follow and get WM_SIZE.
void DeliverResize();

}  // namespace platform::user

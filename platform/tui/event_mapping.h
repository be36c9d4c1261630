// From the terminal's events to the window manager's input: keys become a press and its
// release (terminals report presses only), mouse reports become button and move messages at
// the pixel of the cell, the wheel scrolls the window under the pointer, a resize resizes the
// windows that fill the screen and redraws everything.
#pragma once

#include "platform/kernel/types.h"
#include "platform/tui/terminal_types.h"

namespace platform::tui {

// Lines the wheel scrolls by one notch.
constexpr int kWheelLines = 3;

// The screen pixel a cell's events land on: its last pixel, which belongs to whatever was
// drawn into that cell, since painting maps a pixel to the cell that holds it.
POINT CellToPixel(int column, int row);

void DeliverTerminalEvent(const TerminalEvent& event);

}  // namespace platform::tui

// From the window manager's screen model to the terminal's cells: one cell for every 8 by 16
// pixels, colours to the nearest of the 16-colour palette, the caret as the terminal's cursor
// and the hourglass as a busy mark in the top right corner.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/tui/terminal_screen.h"
#include "platform/user/display.h"

namespace platform::tui {

// The palette entry nearest to a colour.
uint8_t PaletteIndexOf(COLORREF colour);

// The mark shown while the wait cursor is set.
inline constexpr char kBusyMark[] = " Wait ";

// Fills `screen` from the model. The screen is resized to the model's size, with `rows_below`
// more rows under it that the caller fills (the key line), when it differs.
void MapScreenModel(const gdi::Surface& model, const user::DisplayState& state, TerminalScreen& screen,
                    int rows_below = 0);

}  // namespace platform::tui

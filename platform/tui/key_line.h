// The key line: the terminal's last row names the keys a person needs to find their way (the
// menu bar, quitting, help), since a terminal shows no close box to click. It lies outside the
// window manager's screen, which is one row shorter while the line shows; a click on a key of
// the line presses that key.
#pragma once

#include <optional>

#include "platform/tui/terminal_screen.h"
#include "platform/tui/terminal_types.h"

namespace platform::tui {

// Whether a terminal of this many rows has room for the line beside a screen.
inline bool RoomForKeyLine(int rows) { return rows >= 3; }

// Writes the line across row `row` of the screen: " F10 Menu  Alt+F4 Quit  F1 Help".
void DrawKeyLine(TerminalScreen& screen, int row);

// The key whose name or label lies at `column` of the line, if any.
std::optional<KeyEvent> KeyLineKeyAt(int column);

}  // namespace platform::tui

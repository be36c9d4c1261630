// Whether a screen can be drawn on a terminal type: ncurses must know it, and it must be able
// to place the cursor. A terminal that cannot (TERM=dumb, a printing terminal) would show the
// screen as a stream of garbage.
#pragma once

#include <string>

namespace platform::tui {

// `terminal_type` nullptr means $TERM; `fd` is the terminal's output. False, with the reason
// in `error`, for a terminal type that cannot be used.
bool CanDrawOn(const char* terminal_type, int fd, std::string* error);

}  // namespace platform::tui

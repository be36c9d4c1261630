// The terminal window's title, apart from the display's other code: the terminfo header defines
// macros under common words.
#include "platform/tui/terminal_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Last: their macros would rewrite the project's headers.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace platform::tui {

namespace {
bool Usable(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }
}  // namespace

// The terminal's own status-line strings when its description has them (tmux, screen with
// hardstatus), else xterm's title sequence for the terminals that speak it; others get none.
void TerminalDisplay::SetTitle(const char* title) {
  const char* to_status = tigetstr(const_cast<char*>("tsl"));
  const char* from_status = tigetstr(const_cast<char*>("fsl"));
  std::string sequence;
  if (Usable(to_status) && Usable(from_status)) {
    sequence = std::string(to_status) + title + from_status;
  } else if (const char* type = std::getenv("TERM");
             type != nullptr && (std::strncmp(type, "xterm", 5) == 0 || std::strncmp(type, "rxvt", 4) == 0)) {
    sequence = std::string("\033]2;") + title + "\007";
  } else {
    return;
  }
  std::fputs(sequence.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace platform::tui

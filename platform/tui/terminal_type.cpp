/*
 * Judges a terminal type by its terminfo entry alone: loads the entry, looks for the
 * cursor-placing string and frees the entry again.
 */
#include "platform/tui/terminal_type.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <cstdlib>

namespace platform::tui {

bool CanDrawOn(const char* terminal_type, int fd, std::string* error) {
  const char* type = terminal_type != nullptr ? terminal_type : std::getenv("TERM");
  if (type == nullptr || type[0] == '\0') {
    if (error) *error = "TERM is not set, so the kind of terminal is unknown (set TERM)";
    return false;
  }
  int status = 0;
  // With a null status pointer setupterm would print its own message and exit the process instead
  // of returning an error.
  if (setupterm(type, fd, &status) != OK) {
    if (error) *error = std::string("ncurses does not know the terminal \"") + type + "\" (check TERM)";
    return false;
  }
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool places_cursor = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  // The string belongs to the entry freed here, so the verdict is taken beforehand.
  del_curterm(cur_term);
  if (!places_cursor && error)
    *error = std::string("the terminal \"") + type +
             "\" cannot place the cursor, so no screen can be drawn on it (check TERM; xterm, tmux and the "
             "Linux console can)";
  return places_cursor;
}

}  // namespace platform::tui

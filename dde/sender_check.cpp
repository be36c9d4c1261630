/*
 * Settles the sender's name against the Logins table: an empty name is filled in, a given one is
 * only looked up and left unchanged.
 */
#include "dde/sender_check.h"

#include <cstring>

#include "names/name_table.h"
#include "shell/errors.h"

int CheckDdeSender(HWND window, char* from_name) {
  if (from_name[0] == '\0') {
    ForEachName(Logins, [from_name](const char* login) {
      std::strncpy(from_name, login, kNameSize - 1);
      from_name[kNameSize - 1] = '\0';
      // False stops the walk after the first login.
      return false;
    });
    if (from_name[0] != '\0') return 0;
    return ReportError(window, DDE_NOBODY_LOGGED_IN);
  }
  if (NameExists(from_name, Logins)) return 0;
  return ReportError(window, DDE_SENDER_NOT_LOGGED_IN);
}

// The session: the users this client acts for. The logins list (name table 0) holds them; a
// login change of the Dispatcher makes the client find the user's name, read that user's
// settings and name files, add the user to the list and log in everybody on it.
#pragma once

#include "platform/kernel/types.h"

constexpr int kUserNameSize = 24;  // 23 characters and the NUL

// The login name found at the last login change; empty when none could be found.
extern char user_name[kUserNameSize];

// The steps run on DNOTE_LOGIN_CHANGED. Returns the count of users logged in; 0 means the
// program must end (nobody is left, or the Dispatcher has gone).
int RunLoginChange();
// Fills user_name from WIN.INI, the environment, the Dispatcher or the user, in that order.
void DetermineUserName();
// Logs in every entry of the logins list, asking for a password the Dispatcher wants and
// taking off the list whoever it refuses. Returns the list's count; entered again while it
// runs, it returns the current count at once. When the Dispatcher has gone it stops at once,
// says so, takes nobody off and returns 0.
int LoginAll();

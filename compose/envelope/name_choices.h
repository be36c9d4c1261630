// The names the composition dialogs offer, for files that also need the message record's
// headers (the record's and the name tables' password sizes share a name).
#pragma once

#include "platform/user/user.h"

// Adds the names of the logins list to `list`.
void AddLoginChoices(HWND list);
// Adds the names of the personal and public mailing lists and address books to `list`.
void AddAddressChoices(HWND list);

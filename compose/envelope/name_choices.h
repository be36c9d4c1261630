// The names the composition dialogs offer.
#pragma once

#include "platform/user/user.h"

// Adds the names of the logins list to `list`.
void AddLoginChoices(HWND list);
// Adds the names of the personal and public mailing lists and address books to `list`.
void AddAddressChoices(HWND list);

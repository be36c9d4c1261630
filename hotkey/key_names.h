// The key names of the program's string table: one per virtual-key code, the code being the
// string's number ("Ctrl" is string 17). Codes with no string (Enter, Tab) have no name.
#pragma once

#include "platform/kernel/types.h"

constexpr int kKeyNameSize = 13;  // a name has at most 12 characters

// Copies the key's name into `name` (kKeyNameSize bytes); its length, 0 when it has none.
int KeyName(WORD key, char* name);
// The code whose name equals `name`, letter case ignored; 0 when no key has that name.
WORD KeyOfName(const char* name);

// LoadLibrary: a library named by a DOS path, resolved through the drives like any other file
// and loaded from exactly that host file (platform/kernel/libraries.h). A bare name is looked
// for in the current directory of the current drive, never in the system's library path.
#pragma once

#include "platform/kernel/libraries.h"

// The library's handle (32 or more), or a failure below 32: 2 no such file, 3 no such
// folder, 5 refused (a directory, a link, not the user's or root's, writable by others),
// 11 not a loadable library.
HINSTANCE LoadLibrary(const char* dos_path);

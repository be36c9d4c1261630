// The printout of one names table (the Names menu's Print dialog asks for it once for each
// kind marked there, in kind order).
#pragma once

#include "names/name_table.h"

// One job titled "Names List" owned by the main window: the kind's heading, then its names
// (logins with their auto-password state, address book names with their routes at column
// 30, mailing lists with their members and routes at column 33), or the empty table's line.
void PrintNamesList(NameKind kind);

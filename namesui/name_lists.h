// Name tables shown in list boxes.
#pragma once

#include "names/name_table.h"
#include "platform/user/user.h"

// Adds the name of every entry of the table, in table order, to the list; nothing for an
// empty table.
void FillNameList(HWND list, NameKind kind);
// The same under the hourglass cursor; the cursor shown before comes back afterwards.
void FillNameListWaiting(HWND list, NameKind kind);

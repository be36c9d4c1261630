// Name tables shown in list boxes.
#pragma once

#include <initializer_list>

#include "names/name_table.h"
#include "platform/user/user.h"

// Adds the name of every entry of the table, in table order, to the list; nothing for an
// empty table.
void FillNameList(HWND list, NameKind kind);
// The same under the hourglass cursor; the cursor shown before comes back afterwards.
void FillNameListWaiting(HWND list, NameKind kind);
// Adds the names of several tables to a sorted list box. The same lines as FillNameList for
// each table, but given in the list's own order (letter case ignored), so that every line
// lands at the list's end instead of moving all after it: 32,736 names take milliseconds.
void FillSortedNameList(HWND list, std::initializer_list<NameKind> kinds);

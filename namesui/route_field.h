// The route typed into a route dialog, checked before anything is stored: a route the parser
// refuses would stop the next load of the saved name file at its line.
#pragma once

#include "platform/user/user.h"

// Reads the route text of control `id`. The address book keeps it upper-cased whole
// (`canonical` false); a list member's route is brought to canonical form. An empty text
// gives no route (*route 0). 0 with *route the new block, or negative once the problem has
// been shown (the dialog stays).
int TakeRouteField(HWND dialog, int id, bool canonical, HGLOBAL* route);
// Shows a route text block in control `id`; empty for 0.
void ShowRouteField(HWND dialog, int id, HGLOBAL route);

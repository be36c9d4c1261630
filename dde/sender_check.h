// The sender of a message another program asks for: one of the names logged in. Kept apart
// from the message record, whose field sizes the name tables declare in their own words.
#pragma once

#include "platform/kernel/types.h"

constexpr int DDE_NOBODY_LOGGED_IN = -12001;      // "No one is logged in, cannot send a message."
constexpr int DDE_SENDER_NOT_LOGGED_IN = -11036;  // "User in FROM field is not Logged in."

// An empty `from_name` (24 bytes) becomes the first login in table order (-12001 shown when
// nobody is logged in); another one must be logged in (-11036 shown otherwise). 0 or the code.
int CheckDdeSender(HWND window, char* from_name);

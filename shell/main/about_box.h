#pragma once

#include "platform/user/user.h"

// The program's version, as the About box and `talvo --version` show it.
constexpr const char* kTalvoVersion = "2.0";

// The About box: ends with 1 on either button; with Delete and Backspace held down the
// credits are shown first.
BOOL ABOUT(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

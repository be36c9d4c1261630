// Changing a password: CHANGEPASSWORD takes the user name and the current password and has the
// Dispatcher check them; ENTERPASSWORD then takes the new password twice.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_CHANGE_USER = 4500;
constexpr int IDC_CHANGE_CURRENT = 4510;
constexpr int IDC_NEW_PASSWORD = 4520;
constexpr int IDC_VERIFY_PASSWORD = 4530;

BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL DLGENTERPASSWORD(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

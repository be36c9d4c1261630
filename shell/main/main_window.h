// The main window: its class, its procedure and the header line of the mailbox list.
#pragma once

#include "platform/user/user.h"

LRESULT MAILAPPWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Registers the main window class; returns FALSE when it cannot be registered.
BOOL RegisterMainWindowClass(HINSTANCE instance);
// Creates main_window and mail_list_box (hidden). Returns FALSE when either fails.
BOOL CreateMainWindow(HINSTANCE instance);
void PaintListHeader(HDC dc);

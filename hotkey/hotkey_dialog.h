// The dialog SETHOTKEY: the current hot key, Choose to record a new one in the library,
// Finish to end the recording, Ok to store the hot key as TRANSMIT, Cancel to put back the
// one the dialog opened with.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_HOTKEY_TEXT = 3210;
constexpr int IDC_HOTKEY_CHOOSE = 3200;
constexpr int IDC_HOTKEY_FINISH = 3220;

// The dialog while it is open, else 0.
extern HWND hotkey_dialog;

// Menu command 2200: opens SETHOTKEY, owned by main_window, which it disables.
void OpenHotKeyDialog();

BOOL SETHOTKEYSDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

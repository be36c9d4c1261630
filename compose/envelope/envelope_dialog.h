// The envelope dialog, the first dialog of every composition: the subject and, when several
// names are logged in, the sender.
#pragma once

#include "platform/user/user.h"

constexpr WORD IDC_ENV_SUBJECT = 1700;
constexpr WORD IDC_ENV_FROM_LIST = 1710;
constexpr WORD IDC_ENV_ICON = 1720;
constexpr WORD IDC_ENV_ADD_FILES = 1730;
constexpr WORD IDC_ENV_FROM = 1740;
constexpr WORD IDC_ENV_PRINT = 1750;

// The dialog procedure of template TRANSCONTROL.
BOOL DLGCREATEENV(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the envelope over `owner` on the composed record; returns the next composition state:
// 1 the editor, 2 the attachments, 0 the composition ends.
int RunEnvelopeDialog(HWND owner);

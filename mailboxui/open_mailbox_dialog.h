// The open-mailbox dialog (template GETMAILBOX): the mailboxes found under the mailbox path,
// a name typed or picked, and Open shows that mailbox in the main window.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_MAILBOX_LIST = 2600;
constexpr int IDC_MAILBOX_NAME = 2610;

BOOL DLGOPENMBX(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The alert that tells of new mail (template MAILALERT, procedure INCOMINGDLG): a small modeless
// window with the first message's To, From and Subject, View and Ok, the count of the messages
// that came after it, and an optional close after POPUP_DELAY seconds. While it shows, the
// terminal's title tells how many messages came.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_ALERT_TO = 1210;
constexpr int IDC_ALERT_FROM = 1220;
constexpr int IDC_ALERT_SUBJECT = 1230;
constexpr int IDC_ALERT_VIEW = 1240;
constexpr int IDC_ALERT_OK = 2;
constexpr int IDC_ALERT_MORE = 1250;
constexpr UINT WM_ALERT_ANOTHER = WM_USER + 1;  // 1025: one more message came

// The open alert, 0 when none is.
extern HWND alert_window;
// Messages that came while an alert was open, over the program's life.
extern WORD additional_messages;

// Opens the alert for entry `entry` of `mailbox`'s mailbox, or tells the open one that one more
// message came.
void ShowMailAlert(const char* to_name, const char* from_name, const char* subject, int entry, const char* mailbox);
BOOL INCOMINGDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

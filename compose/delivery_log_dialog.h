// The message status dialog: the delivery log's texts down to a display level that starts at
// ERROR_LEVEL, with "&More" revealing less serious lines one level at a time up to 10.
#pragma once

#include "platform/kernel/types.h"
#include "platform/user/user.h"

constexpr int kEventListId = 4200;
constexpr int kEventMoreId = 4210;
constexpr int kEventLabelId = 4220;
constexpr WORD kMostDetailedLevel = 10;

// The dialog procedure of template EVENTLOG.
BOOL DLGEVENTLOG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Shows the dialog modally over `owner`; returns what DialogBox returns.
int ShowDeliveryLog(HWND owner);

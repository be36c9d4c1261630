// Dialog events: the modeless dialogs of the client do not read window messages themselves;
// TranslateDialogEvent turns each message into an event kind, a data word and a detail.
#pragma once

#include "platform/user/user.h"

constexpr WORD DLG_EVENT_COMMAND = 0x1000;
constexpr WORD DLG_EVENT_SYSCOMMAND = 0x1300;
constexpr WORD DLG_EVENT_INIT = 0x2000;
constexpr WORD DLG_EVENT_CLOSED = 0x3000;

// Sent to a dialog's parent when a modeless dialog closes: wParam the dialog, lParam its index.
constexpr UINT WM_DIALOG_CLOSED = 0x7000;

struct DialogEvent {
  WORD kind = 0;
  WORD data = 0;
  DWORD detail = 0;
};

// Sets current_dialog to `dialog`. Returns TRUE when the message is an event; `event` then
// holds it.
BOOL TranslateDialogEvent(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, DialogEvent* event);
HWND CurrentDialog();
// Gives the focus to control `id` of current_dialog.
void FocusDialogItem(int id);

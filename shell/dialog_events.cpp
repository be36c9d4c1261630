/*
 * Turns the window messages of a modeless dialog into event records and remembers the dialog in
 * current_dialog, which FocusDialogItem then uses. The dialog is stored and the event cleared
 * before the message is examined, so both happen even when the answer is FALSE.
 */
#include "shell/dialog_events.h"

#include "shell/shell_state.h"

BOOL TranslateDialogEvent(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, DialogEvent* event) {
  current_dialog = dialog;
  *event = DialogEvent{};
  switch (message) {
    case WM_INITDIALOG:
      event->kind = DLG_EVENT_INIT;
      return TRUE;
    case WM_COMMAND: {
      // The notification is the high word of lParam; wParam carries the control's identifier.
      const WORD notification = HIWORD(static_cast<uint32_t>(lparam));
      // Focus and edit-change notifications are not commands of the dialog.
      if (notification == 3 || notification == 0x100 || notification == 0x200 || notification == 0x300) {
        return FALSE;
      }
      event->kind = DLG_EVENT_COMMAND;
      event->data = wparam;
      // Only notification 2 is passed on as a detail; a 1, for example, arrives as 0.
      event->detail = notification == 2 ? 2 : 0;
      return TRUE;
    }
    case WM_SYSCOMMAND:
      event->kind = DLG_EVENT_SYSCOMMAND;
      event->data = wparam;
      return TRUE;
    case WM_DIALOG_CLOSED:
      event->kind = DLG_EVENT_CLOSED;
      event->data = static_cast<WORD>(lparam);
      return TRUE;
    default:
      return FALSE;
  }
}

HWND CurrentDialog() { return current_dialog; }

void FocusDialogItem(int id) { SetFocus(GetDlgItem(current_dialog, id)); }

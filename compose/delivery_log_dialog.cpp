/*
 * Shows the delivery log in a modal dialog, listing the texts whose severity number is at most the
 * current display level. Opening sets that level from error_level; each press of the More button
 * raises it by one and rebuilds the whole list from the first entry, up to the most detailed
 * level.
 */
#include "compose/delivery_log_dialog.h"

#include "compose/delivery_log.h"
#include "config/settings.h"
#include "shell/shell_state.h"

namespace {

constexpr size_t kLineSize = 128;

// The level of the dialog now open; it belongs to one opening.
WORD display_level = 3;

void FillEventList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kEventListId);
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  char line[kLineSize];
  for (int more = FirstLogEntry(display_level, line, sizeof line); more == 1;
       more = NextLogEntry(display_level, line, sizeof line)) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

}  // namespace

BOOL DLGEVENTLOG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      display_level = error_level;
      FillEventList(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (wparam) {
        case IDOK:
        case IDCANCEL:
          // Cancel also ends with IDOK, so the caller can't tell how the dialog was closed.
          EndDialog(dialog, IDOK);
          return TRUE;
        case kEventMoreId:
          if (display_level < kMostDetailedLevel) {
            ++display_level;
            FillEventList(dialog);
          }
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int ShowDeliveryLog(HWND owner) { return DialogBox(instance, "EVENTLOG", owner, DLGEVENTLOG); }

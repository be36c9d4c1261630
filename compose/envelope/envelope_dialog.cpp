/*
 * Fills the envelope from composed_record and writes the user's changes back to it. The subject is
 * stored when a button other than Cancel is pressed, while a picked sender goes into the record at
 * once, so Cancel does not take it back. The value given to EndDialog becomes the next composition
 * state.
 */
#include "compose/envelope/envelope_dialog.h"

#include <cstring>

#include "compose/envelope/name_choices.h"
#include "compose/outgoing_message.h"
#include "print/message_report.h"
#include "shell/dialog_helpers.h"
#include "shell/shell_state.h"

namespace {

// One below the size of the record's field, which leaves room for the NUL.
constexpr int kSubjectLimit = static_cast<int>(kSubjectSize) - 1;

void ShowSender(HWND dialog) { SetDlgItemText(dialog, IDC_ENV_FROM, composed_record.from_name); }

void InitEnvelope(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_ENV_SUBJECT, kSubjectLimit);
  SetDlgItemText(dialog, IDC_ENV_SUBJECT, composed_record.subject);
  HWND list = GetDlgItem(dialog, IDC_ENV_FROM_LIST);
  AddLoginChoices(list);
  const int count = DlgCountLines(dialog, IDC_ENV_FROM_LIST);
  // With one login there is nothing to choose: that name is the sender.
  if (count < 2) ShowWindow(list, SW_HIDE);
  // A sender already in the record is kept; otherwise the first login in the list becomes the
  // sender.
  if (composed_record.from_name[0] == '\0' && count > 0) {
    DlgLineText(dialog, IDC_ENV_FROM_LIST, 0, composed_record.from_name, kMailNameSize);
  }
  ShowSender(dialog);
}

void PickSender(HWND dialog) {
  const int line = DlgCurrentLine(dialog, IDC_ENV_FROM_LIST);
  // No line is selected, so the present sender stays.
  if (line < 0) return;
  DlgLineText(dialog, IDC_ENV_FROM_LIST, line, composed_record.from_name, kMailNameSize);
  ShowSender(dialog);
}

void StoreSubject(HWND dialog) {
  GetDlgItemText(dialog, IDC_ENV_SUBJECT, composed_record.subject, kSubjectSize);
}

}  // namespace

BOOL DLGCREATEENV(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitEnvelope(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (wparam) {
        case IDC_ENV_FROM_LIST:
          PickSender(dialog);
          return TRUE;
        case IDOK:
          StoreSubject(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_ENV_ADD_FILES:
          StoreSubject(dialog);
          EndDialog(dialog, 2);
          return TRUE;
        case IDC_ENV_PRINT:
          // Stored first, so the record holds the subject on screen while the print dialog is
          // open.
          StoreSubject(dialog);
          RunPrintDialog(dialog);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int RunEnvelopeDialog(HWND owner) {
  const int state = DialogBox(instance, "TRANSCONTROL", owner, DLGCREATEENV);
  // DialogBox gives -1 when the dialog cannot be created; that ends the composition like Cancel.
  return state < 0 ? 0 : state;
}

// The editors' modeless sub-dialogs: "newname" asks for a new name, "extraname" for the logon
// password of a login, "getroute" for the route of an address book entry. Each closes itself;
// the editor acts on the close.
#include <cstring>

#include "namesui/names_dialogs.h"
#include "namesui/route_field.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/dialog_events.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

namespace {

// Cancel and Escape arrive as the command IDCANCEL, the system menu's Close as a system command.
// Windows uses the low four bits of a system command itself, so they are masked off before the
// comparison: 0xF063 still counts as SC_CLOSE, 0xF060.
bool IsCancel(const DialogEvent& event) {
  return (event.kind == DLG_EVENT_COMMAND && event.data == IDCANCEL) ||
         (event.kind == DLG_EVENT_SYSCOMMAND && (event.data & 0xFFF0) == SC_CLOSE);
}

bool IsOk(const DialogEvent& event) { return event.kind == DLG_EVENT_COMMAND && event.data == IDOK; }

// The editor compares the data of its closed event with kNewNameIndex to decide whether a rename
// is due, so a sub-dialog has to hand over its own index.
void Close(HWND dialog, int index) { CloseModelessDialog(dialog, index, index); }

// The stored password leaves memory with the dialog.
void ForgetPassword() { std::memset(current_record.password, 0, sizeof current_record.password); }

// Messages that make no event go back with FALSE for the default handling. Init also returns
// FALSE, because the handler has set the focus itself and TRUE would let the dialog manager move
// it.
template <typename Handler>
BOOL SubProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, Handler handle) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  handle(event);
  return event.kind == DLG_EVENT_INIT ? FALSE : TRUE;
}

}  // namespace

// The name travels through new_name both ways: AskNewName puts the old name there to be shown
// first, and Rename reads the answer once the dialog has closed.
BOOL CHANGENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return SubProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) {
      DlgLimitFieldText(dialog, IDC_NEW_NAME, kNameSize - 1);
      DlgSetFieldText(dialog, IDC_NEW_NAME, new_name);
      SetFocus(GetDlgItem(dialog, IDC_NEW_NAME));
    }
    if (IsOk(event)) {
      // Upper-cased as every typed name: Add and Delete find names in capitals only.
      ReadNameField(dialog, IDC_NEW_NAME, new_name);
      AnsiUpper(new_name);
      // A refused name stays in new_name while the dialog remains open; the next OK overwrites it
      // and Cancel empties it.
      if (const int result = CheckNameSyntax(new_name, static_cast<NameKind>(names_kind)); result < 0) {
        ReportError(dialog, result, new_name);
        return;
      }
      Close(dialog, kNewNameIndex);
    }
    if (IsCancel(event)) {
      // The empty name is what tells Rename to do nothing. The old name or a refused one would
      // otherwise still be there.
      new_name[0] = '\0';
      Close(dialog, kNewNameIndex);
    }
  });
}

// Works on current_record, which EditValue has filled with the login's entry before opening the
// dialog.
BOOL GETNAMEPASSWORDED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return SubProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) {
      DlgSetFieldText(dialog, IDC_LOGON_NAME, current_record.name);
      DlgLimitFieldText(dialog, IDC_LOGON_PASSWORD, kPasswordLimit);
      DlgSetFieldText(dialog, IDC_LOGON_PASSWORD, current_record.password);  // a masked field
      SetFocus(GetDlgItem(dialog, IDC_LOGON_PASSWORD));
    }
    if (IsOk(event)) {
      char typed[kFieldTextLimit + 1] = "";
      DlgGetFieldText(dialog, IDC_LOGON_PASSWORD, typed);
      // Cleared first so that a shorter password leaves no tail of the longer one before it. At
      // most kPasswordLimit characters are then copied: "new password 12345" becomes "new password
      // 12".
      std::memset(current_record.password, 0, sizeof current_record.password);
      std::memcpy(current_record.password, typed, strnlen(typed, kPasswordLimit));
      std::memset(typed, 0, sizeof typed);
      AnsiUpper(current_record.password);
      const int result = ReplaceName(current_record.name, &current_record, Logins);
      // Only after ReplaceName has read the record. A failure is shown below, and the dialog
      // closes all the same.
      ForgetPassword();
      if (result < 0) ReportError(dialog, result, current_record.name);
      Close(dialog, kPasswordIndex);
    }
    if (IsCancel(event)) {
      ForgetPassword();
      Close(dialog, kPasswordIndex);
    }
  });
}

BOOL GETROUTEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return SubProcedure(dialog, message, wparam, lparam, [dialog](const DialogEvent& event) {
    if (event.kind == DLG_EVENT_INIT) {
      DlgLimitFieldText(dialog, IDC_ROUTE_TEXT, kRouteTextLimit);
      ShowRouteField(dialog, IDC_ROUTE_TEXT, current_record.route);
      SetFocus(GetDlgItem(dialog, IDC_ROUTE_TEXT));
    }
    if (IsOk(event)) {
      HGLOBAL route = 0;
      if (TakeRouteField(dialog, IDC_ROUTE_TEXT, false, &route) < 0) return;  // shown; stays
      current_record.route = route;
      if (const int result = ReplaceName(current_record.name, &current_record, PersonalAddressBook); result < 0) {
        // The table did not take the record, so the block is still this dialog's to free. After a
        // success the table's entry holds it.
        FreeBlock(&route);
        ReportError(dialog, result, current_record.name);
      }
      // The shared record must not keep a handle that now belongs to the table or has just been
      // freed.
      current_record.route = 0;
      Close(dialog, kRouteIndex);
    }
    if (IsCancel(event)) Close(dialog, kRouteIndex);
  });
}

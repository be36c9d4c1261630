/*
 * Runs a password change as two modal dialogs, one opened from the other. OK in the first stores
 * the name and current password in static buffers and has the Dispatcher check them; a zero result
 * opens the second, which reads those buffers when it sends the new password. The buffers must
 * therefore stay filled until the second dialog has ended, and are wiped then or on Cancel in the
 * first.
 */
#include "session/password_dialogs.h"

#include <cstdio>
#include <cstring>

#include "dispatcher/dispatcher_link.h"
#include "platform/kernel/text.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

constexpr int kNameLimit = 24;
constexpr int kPasswordLimit = 16;
constexpr int kPasswordsDiffer = -11026;

// What CHANGEPASSWORD took, for ENTERPASSWORD.
char change_user[kNameLimit + 1] = "";
char change_current[kPasswordLimit + 1] = "";

void Forget() {
  std::memset(change_user, 0, sizeof change_user);
  std::memset(change_current, 0, sizeof change_current);
}

// Copies a field through a full-size buffer, cutting it to size - 1 characters, and wipes that
// buffer because it may have held a password.
void Field(HWND dialog, int id, char* out, size_t size) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, id, text);
  std::snprintf(out, size, "%s", text);
  std::memset(text, 0, sizeof text);
}

// The current password sent as the new one checks it and changes nothing.
void CheckCurrent(HWND dialog) {
  Field(dialog, IDC_CHANGE_USER, change_user, sizeof change_user);
  Field(dialog, IDC_CHANGE_CURRENT, change_current, sizeof change_current);
  const int result = DispatcherChangePassword(change_user, change_current, change_current);
  if (result != 0) {
    // The dialog stays open for another try; the next OK overwrites both buffers.
    ReportDispatcherError(dialog, result);
    return;
  }
  // Returns once ENTERPASSWORD has ended, so wiping afterwards is in time. Its result is not
  // looked at: Cancel there closes this dialog too.
  DialogBox(instance, "ENTERPASSWORD", dialog, DLGENTERPASSWORD);
  Forget();
  EndDialog(dialog, 1);
}

void ChangeTo(HWND dialog) {
  char replacement[kPasswordLimit + 1] = "";
  char verification[kPasswordLimit + 1] = "";
  Field(dialog, IDC_NEW_PASSWORD, replacement, sizeof replacement);
  Field(dialog, IDC_VERIFY_PASSWORD, verification, sizeof verification);
  // Upper-casing before the comparison lets "abc" and "ABC" agree, and "ABC" is sent. The current
  // password goes as typed.
  AnsiUpper(replacement);
  AnsiUpper(verification);
  if (std::strcmp(replacement, verification) != 0) {
    ReportError(dialog, kPasswordsDiffer);
  } else if (const int result = DispatcherChangePassword(change_user, change_current, replacement); result != 0) {
    ReportDispatcherError(dialog, result);
  } else {
    EndDialog(dialog, 1);
  }
  std::memset(replacement, 0, sizeof replacement);
  std::memset(verification, 0, sizeof verification);
}

}  // namespace

BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      DlgLimitFieldText(dialog, IDC_CHANGE_USER, kNameLimit);
      DlgLimitFieldText(dialog, IDC_CHANGE_CURRENT, kPasswordLimit);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        CheckCurrent(dialog);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        Forget();
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL DLGENTERPASSWORD(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      DlgLimitFieldText(dialog, IDC_NEW_PASSWORD, kPasswordLimit);
      DlgLimitFieldText(dialog, IDC_VERIFY_PASSWORD, kPasswordLimit);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        ChangeTo(dialog);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

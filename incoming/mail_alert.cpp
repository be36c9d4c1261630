#include "incoming/mail_alert.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "mailbox/message_record.h"
#include "mailboxui/mailbox_list.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"
#include "viewer/message_viewer.h"

HWND alert_window = 0;
WORD additional_messages = 0;

namespace {

// What the alert shows, cut to its fields' widths.
char alert_to[kMailNameSize] = "";
char alert_from[kMailNameSize] = "";
char alert_subject[kSubjectSize] = "";
char alert_mailbox[kMailNameSize] = "";
int alert_entry = 0;
WORD countdown = 0;
int messages_shown = 0;  // this alert's messages, for the terminal's title

void CopyCut(char* out, size_t size, const char* text) {
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

void ShowCountInTitle() {
  char title[48];
  std::snprintf(title, sizeof title, "Talvo: %d new message%s", messages_shown, messages_shown == 1 ? "" : "s");
  SetHostTitle(title);
}

// The main window's caption goes back to the terminal's title.
void RestoreTitle() {
  char caption[80] = "";
  if (main_window != 0) GetWindowText(main_window, caption, sizeof caption);
  SetHostTitle(caption);
}

// The top-level window that holds the focus owns the alert.
HWND FocusOwner() {
  HWND owner = GetFocus();
  while (owner != 0 && (GetWindowLong(owner, GWL_STYLE) & WS_CHILD) != 0) owner = GetParent(owner);
  return owner != 0 ? owner : main_window;
}

// An alert that holds the focus (also hidden, after View) gives it back to its owner, or to the
// main window, so the keyboard goes on working.
void CloseAlert(HWND dialog) {
  KillTimer(dialog, static_cast<UINT>(dialog));
  const HWND focus = GetFocus();
  const bool had_focus = focus == 0 || focus == dialog || IsChild(dialog, focus);
  HWND owner = GetWindow(dialog, GW_OWNER);
  DestroyWindow(dialog);
  if (had_focus) {
    if (owner == 0 || !IsWindow(owner) || !IsWindowVisible(owner)) owner = main_window;
    SetActiveWindow(owner);
    SetFocus(owner);
  }
}

// However the alert goes (also with the main window at shutdown), the filter lets it go and
// the terminal's title is the caption's again.
void ForgetAlert(HWND dialog) {
  UnregisterFilteredWindow(dialog, filter_registry);
  if (alert_window == dialog) alert_window = 0;
  RestoreTitle();
}

// The list line of the alert's message in the main window's list, else the line count.
int LineOfEntry() {
  const int count = ListLineCount();
  if (std::strcmp(alert_mailbox, current_mailbox_name) != 0) return count;
  for (int line = 0; line < count; ++line) {
    if (LineMessageIndex(line) == alert_entry) return line;
  }
  return count;
}

void View(HWND dialog) {
  ShowWindow(dialog, SW_HIDE);
  // A modal dialog that was open under the alert keeps the main window disabled afterwards.
  const BOOL was_disabled = EnableWindow(main_window, FALSE);
  KillTimer(dialog, static_cast<UINT>(dialog));
  ViewMessage(dialog, alert_mailbox, LineOfEntry(), alert_entry);
  if (!was_disabled) EnableWindow(main_window, TRUE);
  CloseAlert(dialog);
}

void InitAlert(HWND dialog) {
  alert_window = dialog;
  SetDlgItemText(dialog, IDC_ALERT_TO, alert_to);
  SetDlgItemText(dialog, IDC_ALERT_FROM, alert_from);
  SetDlgItemText(dialog, IDC_ALERT_SUBJECT, alert_subject);
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = dialog;
  slot.dialog_keys = 1;
  RegisterFilteredWindow(&slot, filter_registry);
  countdown = popup_delay;
  if (countdown > 0) SetTimer(dialog, static_cast<UINT>(dialog), 1000, nullptr);
  messages_shown = 1;
  ShowCountInTitle();
}

}  // namespace

void ShowMailAlert(const char* to_name, const char* from_name, const char* subject, int entry, const char* mailbox) {
  if (alert_window != 0) {
    SendMessage(alert_window, WM_ALERT_ANOTHER, 0, 0);
    return;
  }
  CopyCut(alert_to, sizeof alert_to, to_name);
  CopyCut(alert_from, sizeof alert_from, from_name);
  CopyCut(alert_subject, sizeof alert_subject, subject);
  CopyCut(alert_mailbox, sizeof alert_mailbox, mailbox);
  alert_entry = entry;
  CreateDialog(instance, "MAILALERT", FocusOwner(), INCOMINGDLG);
}

BOOL INCOMINGDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitAlert(dialog);
      return TRUE;
    case WM_TIMER:
      // No countdown runs with POPUP_DELAY 0: the alert stays until it is closed.
      if (countdown > 0 && --countdown == 0) CloseAlert(dialog);
      return TRUE;
    case WM_ALERT_ANOTHER: {
      ++additional_messages;
      ++messages_shown;
      char text[48];
      std::snprintf(text, sizeof text, "Additional Messages Received: %u", static_cast<unsigned>(additional_messages));
      SetDlgItemText(dialog, IDC_ALERT_MORE, text);
      ShowCountInTitle();
      return TRUE;
    }
    case WM_DESTROY:
      ForgetAlert(dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDC_ALERT_VIEW || wparam == IDOK) {
        View(dialog);
      } else if (wparam == IDC_ALERT_OK) {
        CloseAlert(dialog);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

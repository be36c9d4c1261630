#include "mailboxui/search_dialog.h"

#include <cstring>

#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/mailbox_list.h"
#include "platform/kernel/text.h"
#include "shell/dialog_events.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/modeless_dialogs.h"

namespace {

constexpr int kIllegalDate = -11040;

// Priority and the three classes: at most one of them is marked.
constexpr int kExclusiveBoxes[] = {IDC_SEARCH_PRIORITY, IDC_SEARCH_FIRST_CLASS, IDC_SEARCH_FIRST_CLASS + 10,
                                   IDC_SEARCH_THIRD_CLASS};

void ShowDate(HWND dialog, int id, MailDate date) {
  char text[kMailDateTextSize] = "";
  if (date != kMailUnsetEmpty) FormatMailDate(date, text);
  DlgSetFieldText(dialog, id, text);
}

// The field's text upper-cased into `target` of `size` bytes. A text that fills the whole
// field (the edit allows as many characters as the field has bytes) cannot be one of the
// names or subjects stored, which hold a byte less; it is kept cut, ending in a byte no
// stored text holds, so that it matches nothing.
void TakeText(HWND dialog, int id, char* target, size_t size) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, id, text);
  AnsiUpper(text);
  const size_t length = std::strlen(text);
  if (length < size) {
    std::memcpy(target, text, length + 1);
    return;
  }
  std::memcpy(target, text, size - 1);
  target[size - 2] = '\x01';
  target[size - 1] = '\0';
}

void Initialise(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_SEARCH_NAME, 24);
  DlgLimitFieldText(dialog, IDC_SEARCH_SUBJECT, 30);
  DlgLimitFieldText(dialog, IDC_SEARCH_START, 9);
  DlgLimitFieldText(dialog, IDC_SEARCH_END, 9);
  ShowDate(dialog, IDC_SEARCH_START, list_criteria.start_date);
  ShowDate(dialog, IDC_SEARCH_END, list_criteria.end_date);
  DlgSetFieldText(dialog, IDC_SEARCH_NAME, list_criteria.sender);
  DlgSetFieldText(dialog, IDC_SEARCH_SUBJECT, list_criteria.subject);
  DlgSetBoxCheck(dialog, IDC_SEARCH_NEW, list_criteria.new_only ? 1 : 0);
  DlgSetBoxCheck(dialog, IDC_SEARCH_ATTACHMENTS, (list_criteria.index_flags & IDXF_ATTACHMENTS) ? 1 : 0);
  DlgSetBoxCheck(dialog, IDC_SEARCH_PRIORITY, (list_criteria.message_flags & MSGF_PRIORITY) ? 1 : 0);
  DlgSetBoxCheck(dialog, IDC_SEARCH_SECURITY, (list_criteria.message_flags & MSGF_SECURE) ? 1 : 0);
  DlgSetBoxCheck(dialog, IDC_SEARCH_CC, (list_criteria.message_flags & MSGF_COPY_CC) ? 1 : 0);
  if (list_criteria.class_test) {
    DlgSetBoxCheck(dialog, IDC_SEARCH_FIRST_CLASS + 10 * (list_criteria.message_flags & MSGF_CLASS), 1);
  }
}

void ClickExclusive(HWND dialog, int id) {
  const bool was_marked = DlgIsBoxChecked(dialog, id) != 0;
  for (int box : kExclusiveBoxes) DlgSetBoxCheck(dialog, box, 0);
  if (!was_marked) DlgSetBoxCheck(dialog, id, 1);
}

// Steps of OK; false when a date is illegal (reported; the dialog is to close all the same).
bool Apply(HWND dialog) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, IDC_SEARCH_START, text);
  const MailDate start = ParseDateText(text);
  if (start == kMailUnset) {
    ReportError(dialog, kIllegalDate);
    return false;
  }
  list_criteria.start_date = start;
  DlgGetFieldText(dialog, IDC_SEARCH_END, text);
  const MailDate end = ParseDateText(text);
  if (end == kMailUnset) {
    ReportError(dialog, kIllegalDate);
    return false;
  }
  list_criteria.end_date = end;
  TakeText(dialog, IDC_SEARCH_NAME, list_criteria.sender, sizeof list_criteria.sender);
  TakeText(dialog, IDC_SEARCH_SUBJECT, list_criteria.subject, sizeof list_criteria.subject);
  list_criteria.message_flags &= static_cast<WORD>(~(MSGF_CLASS | MSGF_PRIORITY));
  list_criteria.class_test = 0;
  for (WORD level = 0; level < 3; ++level) {
    if (DlgIsBoxChecked(dialog, IDC_SEARCH_FIRST_CLASS + 10 * level)) {
      list_criteria.class_test = 1;
      list_criteria.message_flags |= level;
    }
  }
  if (DlgIsBoxChecked(dialog, IDC_SEARCH_PRIORITY)) list_criteria.message_flags |= MSGF_PRIORITY;
  FillMailboxList();
  LayoutMailboxList();
  // The fill selects the first line or none: the items that need a selection follow it.
  RefreshMailboxMenu();
  return true;
}

void Handle(HWND dialog, const DialogEvent& event) {
  if (event.kind == DLG_EVENT_INIT) {
    Initialise(dialog);
    return;
  }
  const bool closing = event.kind == DLG_EVENT_SYSCOMMAND && (event.data & 0xFFF0) == SC_CLOSE;
  if (event.kind != DLG_EVENT_COMMAND && !closing) return;
  switch (closing ? IDCANCEL : event.data) {
    case IDC_SEARCH_NEW:
      list_criteria.new_only = list_criteria.new_only ? 0 : 1;
      break;
    case IDC_SEARCH_ATTACHMENTS:
      list_criteria.index_flags ^= IDXF_ATTACHMENTS;
      break;
    case IDC_SEARCH_SECURITY:
      list_criteria.message_flags ^= MSGF_SECURE;
      break;
    case IDC_SEARCH_CC:
      list_criteria.message_flags ^= MSGF_COPY_CC;
      break;
    case IDC_SEARCH_PRIORITY:
    case IDC_SEARCH_FIRST_CLASS:
    case IDC_SEARCH_FIRST_CLASS + 10:
    case IDC_SEARCH_THIRD_CLASS:
      ClickExclusive(dialog, event.data);
      break;
    case IDOK:
      Apply(dialog);
      CloseModelessDialog(dialog, kSearchDialogIndex, kSearchDialogIndex);
      break;
    case IDCANCEL:
      CloseModelessDialog(dialog, kSearchDialogIndex, kSearchDialogIndex);
      break;
    default:
      break;
  }
}

}  // namespace

BOOL SORTMAILED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  Handle(dialog, event);
  return TRUE;
}

void InstallSearchDialog() { modeless_dialogs[kSearchDialogIndex].procedure = SORTMAILED; }

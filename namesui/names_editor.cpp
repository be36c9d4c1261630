// EDITNAMEED: the editor of the logins, the address book or the mailing lists.
#include <cstdio>
#include <cstring>
#include <functional>

#include "dispatcher/dispatcher_link.h"
#include "namesui/checked_lists.h"
#include "namesui/group_change.h"
#include "namesui/name_file_dialogs.h"
#include "namesui/name_lists.h"
#include "namesui/names_dialogs.h"
#include "platform/kernel/text.h"
#include "shell/dialog_events.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/modeless_dialogs.h"
#include "shell/shell_state.h"

// These outlive the handler that sets them because the sub-dialogs are modeless: AskNewName
// returns as soon as "newname" is open, and Rename picks the names up in a later message.
char current_name[kNameSize] = "";
char new_name[kNameSize] = "";
NameRecord current_record;

namespace {

constexpr int kNameTaken = -10103;
constexpr int kListsContainCycle = -10104;
// What ReportError returns when its question is answered with Yes.
constexpr int kYes = 1;
// The values of LBN_SELCHANGE and LBN_DBLCLK.
constexpr WORD kListBoxSelection = 1;
constexpr WORD kListBoxDoubleClick = 2;

NameKind EditedKind() { return static_cast<NameKind>(names_kind); }

// Indexed by the kind itself, so names_kind must be one of the three personal tables, numbered 0
// to 2 in the order logins, address book, lists.
int EditorIndex() {
  static constexpr int kIndexes[] = {kLoginsEditorIndex, kAddressBookEditorIndex, kListsEditorIndex};
  return kIndexes[names_kind];
}

void FocusName(HWND dialog) { SetFocus(GetDlgItem(dialog, IDC_EDIT_NAME)); }

// The selection goes together with the text, so that no line stays marked while the field is
// empty.
void ClearName(HWND dialog) {
  DlgSetCurrentLine(dialog, IDC_EDIT_LIST, -1);
  DlgSetFieldText(dialog, IDC_EDIT_NAME, "");
}

// A login that leaves the list or loses its name is logged out. A Dispatcher that has gone
// (-11006) shows nothing.
void LogOut(HWND dialog, const char* name) {
  if (EditedKind() == Logins) ReportDispatcherError(dialog, DispatcherLogout(name));
}

// Runs a change of the edited table and shows its failure with `name`. A change of the
// mailing lists that would leave them with a cycle or a list defined nowhere is undone.
int Change(HWND dialog, const char* name, const std::function<int()>& change) {
  const bool lists = EditedKind() == PersonalLists;
  const int result = lists ? ChangeListsChecked(dialog, kListsContainCycle, change) : change();
  // ChangeListsChecked is given the cycle's code and shows that failure itself; reporting it here
  // too would bring up a second box.
  if (result < 0 && !(lists && result == kListsContainCycle)) ReportError(dialog, result, name);
  return result;
}

void Add(HWND dialog) {
  const NameKind kind = EditedKind();
  ReadNameField(dialog, IDC_EDIT_NAME, current_name);
  AnsiUpper(current_name);
  // For a mailing list the check also puts a missing "*" in front: "friends" is upper-cased to
  // FRIENDS and leaves here as *FRIENDS. The lookup, the record and the new line must therefore
  // use the name as it is after the check.
  if (const int result = CheckNameSyntax(current_name, kind); result < 0) {
    ReportError(dialog, result, current_name);
    return;
  }
  // A name already there is no error: the field is emptied without a message, and the members of
  // an existing list are not opened.
  if (NameExists(current_name, kind)) {
    DlgSetFieldText(dialog, IDC_EDIT_NAME, "");
    return;
  }
  NameRecord record = FreshNameRecord(kind);
  std::memcpy(record.name, current_name, sizeof record.name);
  if (const int result = AddName(&record, kind); result < 0) {
    ReportError(dialog, result, current_name);
    return;
  }
  // Only after the table has accepted the name. When it is full, the list and the typed text stay
  // as they were.
  DlgAddLine(dialog, IDC_EDIT_LIST, current_name);
  ClearName(dialog);
  FocusName(dialog);
  if (kind == PersonalLists) EditListMembers(dialog);
}

void SelectionToName(HWND dialog) {
  const int line = DlgCurrentLine(dialog, IDC_EDIT_LIST);
  if (line < 0) return;
  char name[kNameSize];
  DlgLineText(dialog, IDC_EDIT_LIST, line, name, sizeof name);
  DlgSetFieldText(dialog, IDC_EDIT_NAME, name);
}

// Password, Route or Edit on the name as typed.
void EditValue(HWND dialog) {
  const NameKind kind = EditedKind();
  // Not upper-cased, unlike in Add and Delete: a typed "smith" is not found, while SMITH picked
  // from the list is.
  ReadNameField(dialog, IDC_EDIT_NAME, current_name);
  if (const int result = GetName(current_name, kind, &current_record); result < 0) {
    ReportError(dialog, result, current_name);
    return;
  }
  // Clears only the controls. The sub-dialogs work on current_name and current_record, which
  // GetName has just filled.
  ClearName(dialog);
  if (kind == Logins) OpenModelessDialog(kPasswordIndex);
  if (kind == PersonalAddressBook) OpenModelessDialog(kRouteIndex);
  if (kind == PersonalLists) EditListMembers(dialog);
}

void Delete(HWND dialog) {
  ReadNameField(dialog, IDC_EDIT_NAME, current_name);
  AnsiUpper(current_name);
  // A negative result ends here, so a name that could not be deleted keeps its line and its login.
  if (Change(dialog, current_name, [] { return DeleteName(current_name, EditedKind()); }) < 0) return;
  // The line equal to the name: a prefix search would take SMITHERS for SMITH.
  RemoveExactLine(dialog, IDC_EDIT_LIST, current_name);
  ClearName(dialog);
  LogOut(dialog, current_name);
}

void AskNewName(HWND dialog) {
  ReadNameField(dialog, IDC_EDIT_NAME, current_name);
  // Adds the "*" to a list's name but leaves the letter case alone, so "smith" is looked up as
  // "*smith" and not found.
  if (const int result = CheckNameSyntax(current_name, EditedKind()); result < 0) {
    ReportError(dialog, result, current_name);
    return;
  }
  if (!NameExists(current_name, EditedKind())) {
    ReportError(dialog, -10102, current_name);
    return;
  }
  // "newname" opens showing the old name; OK without a change then gives equal names, and Rename
  // does nothing.
  std::memcpy(new_name, current_name, sizeof new_name);
  OpenModelessDialog(kNewNameIndex);
}

// "newname" closed: the entry of current_name takes new_name, keeping its value. A name that
// is taken is replaced only when the user says Yes.
void Rename(HWND dialog) {
  const NameKind kind = EditedKind();
  if (new_name[0] == '\0' || std::strcmp(new_name, current_name) == 0) return;
  const bool replace = NameExists(new_name, kind);
  if (replace && ReportError(dialog, kNameTaken, new_name) != kYes) return;
  // Deleting the taken name and renaming the entry form one change, so that for mailing lists both
  // are undone together if the result has a cycle or a missing list.
  const int result = Change(dialog, current_name, [kind, replace] {
    if (replace) {
      if (const int deleted = DeleteName(new_name, kind); deleted < 0) return deleted;
    }
    // The whole record is fetched and only its name changed, then stored in place of the old
    // entry. That is how the password, route or members come along.
    NameRecord record;
    if (const int found = GetName(current_name, kind, &record); found < 0) return found;
    std::memcpy(record.name, new_name, sizeof record.name);
    return ReplaceName(current_name, &record, kind);
  });
  if (result < 0) {
    // The name replaced may be gone although the rename failed (no memory for the new name).
    if (replace && !NameExists(new_name, kind)) RemoveExactLine(dialog, IDC_EDIT_LIST, new_name);
    return;
  }
  // Both old lines go before the new one is added. Renaming SMITH to a taken JONES removes JONES
  // and SMITH and adds JONES, which leaves a single line.
  if (replace) RemoveExactLine(dialog, IDC_EDIT_LIST, new_name);
  RemoveExactLine(dialog, IDC_EDIT_LIST, current_name);
  DlgAddLine(dialog, IDC_EDIT_LIST, new_name);
  ClearName(dialog);
  LogOut(dialog, current_name);
  if (replace) LogOut(dialog, new_name);
}

// Enter arrives as IDOK and therefore adds the typed name. The Ok button that closes the editor
// has its own number, IDC_EDIT_OK.
void Command(HWND dialog, WORD id, WORD notification) {
  switch (id) {
    case IDOK:
    case IDC_EDIT_ADD:
      Add(dialog);
      break;
    case IDC_EDIT_LIST:
      // A double click takes both steps, in this order: the name goes into the field first,
      // because EditValue reads it from there.
      if (notification == kListBoxSelection || notification == kListBoxDoubleClick) SelectionToName(dialog);
      if (notification == kListBoxDoubleClick) EditValue(dialog);
      break;
    case IDC_EDIT_VALUE:
      EditValue(dialog);
      break;
    case IDC_EDIT_DELETE:
      Delete(dialog);
      break;
    case IDC_EDIT_RENAME:
      AskNewName(dialog);
      break;
    case IDC_EDIT_OK:
      if (EditedKind() == Logins) LogEverybodyIn();
      CloseModelessDialog(dialog, EditorIndex(), 0);
      break;
    default:  // Cancel and Escape leave the editor open: only Ok closes it.
      break;
  }
}

}  // namespace

// OpenModelessDialog is given only an index, so the procedures must be in the table before the
// first of these dialogs opens.
void InstallNamesDialogs() {
  for (int index : {kLoginsEditorIndex, kAddressBookEditorIndex, kListsEditorIndex}) {
    modeless_dialogs[index].procedure = EDITNAMEED;
  }
  modeless_dialogs[kNewNameIndex].procedure = CHANGENAMEED;
  modeless_dialogs[kPasswordIndex].procedure = GETNAMEPASSWORDED;
  modeless_dialogs[kRouteIndex].procedure = GETROUTEED;
}

void ReadNameField(HWND dialog, int id, char name[kNameSize]) {
  char text[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, id, text);
  // Cuts and terminates in one step: 30 typed characters become 23 and the closing zero.
  std::snprintf(name, kNameSize, "%s", text);
}

void RemoveExactLine(HWND dialog, int id, const char* text) {
  const int count = DlgCountLines(dialog, id);
  for (int line = 0; line < count; ++line) {
    // One byte more than a name needs, so that a line of 24 characters is not cut to 23 and taken
    // for a shorter name.
    char shown[kNameSize + 1];
    if (DlgLineText(dialog, id, line, shown, sizeof shown) >= 0 && std::strcmp(shown, text) == 0) {
      DlgDeleteLine(dialog, id, line);
      // Stops at the first match; after the deletion the count and the line numbers no longer
      // hold.
      return;
    }
  }
}

// Every action reads names_kind afresh, so it must be set before the editor opens and stay the
// same until it closes.
BOOL EDITNAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogEvent event;
  if (!TranslateDialogEvent(dialog, message, wparam, lparam, &event)) return FALSE;
  switch (event.kind) {
    case DLG_EVENT_INIT:
      DlgLimitFieldText(dialog, IDC_EDIT_NAME, kNameSize - 1);
      FillNameListWaiting(GetDlgItem(dialog, IDC_EDIT_LIST), EditedKind());
      FocusName(dialog);
      return FALSE;
    case DLG_EVENT_COMMAND:
      // The notification code is in the high word of lparam; the control's number is in
      // event.data.
      Command(dialog, event.data, HIWORD(static_cast<uint32_t>(lparam)));
      break;
    case DLG_EVENT_CLOSED:
      // The password and route dialogs have stored their results before they close. Only "newname"
      // leaves work for the editor, and the focus returns to the name field after each of them.
      if (event.data == kNewNameIndex) Rename(dialog);
      FocusName(dialog);
      break;
    default:
      break;
  }
  return TRUE;
}

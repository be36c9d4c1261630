/*
 * Edits the members of the list named by `current_name`, and the route of one member, through two
 * dialog procedures. Each command is applied to the name tables at once, and the member list box
 * is updated only after the table has accepted the change. Additions go through ChangeListsChecked
 * because they can close a cycle. For a route, RouteOfSelected puts the member in the shared
 * `current_record`, which the nested modal dialog shows and stores back.
 */
#include "namesui/group_change.h"

#include <cstring>

#include "names/name_table.h"
#include "namesui/checked_lists.h"
#include "namesui/name_lists.h"
#include "namesui/names_dialogs.h"
#include "namesui/route_field.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

constexpr int kListNotDefined = -11039;
constexpr int kWouldMakeCycle = -11024;
constexpr int kNameTaken = -10103;
constexpr int kYes = 1;
constexpr int kListBoxDoubleClick = 2;
constexpr int kListBoxSelection = 1;

void Init(HWND dialog) {
  DlgLimitFieldText(dialog, IDC_PICK_NAME, kNameSize - 1);
  NameRecord list;
  if (GetName(current_name, PersonalLists, &list) == 0) {
    ForEachMember(list, [dialog](const char* name, const char*) {
      DlgAddLine(dialog, IDC_MEMBER_LIST, name);
      return true;
    });
  }
  // The four tables are merged into one sorted list, so a name found in both address books appears
  // twice.
  FillSortedNameList(GetDlgItem(dialog, IDC_PICK_LIST),
                     {PersonalAddressBook, PublicAddressBook, PersonalLists, PublicLists});
  DlgSetFieldText(dialog, IDC_LIST_TITLE, current_name);
  SetFocus(GetDlgItem(dialog, IDC_PICK_NAME));
}

// The route a recipient member starts with: its address book entry's, the public book's
// entry winning over the personal one. 0 or -500.
int BookRoute(NameRecord* member) {
  char route[kRouteTextLimit + 1] = "";
  bool found = false;
  // The public book comes last and overwrites both `route` and `found`. With MINE:BOTH and
  // PUBLIC:BOTH the member gets PUBLIC:BOTH; a public entry without a route leaves the member with
  // none.
  for (NameKind book : {PersonalAddressBook, PublicAddressBook}) {
    NameRecord entry;
    if (GetName(member->name, book, &entry) != 0) continue;
    found = entry.route != 0;
    ReadRouteText(entry.route, route, sizeof route);
  }
  if (!found) return 0;
  member->route = MakeRouteText(route);  // the member's own copy
  return member->route != 0 ? 0 : -500;
}

// Adding the name typed (or picked) as a member of the list.
void AddPicked(HWND dialog) {
  NameRecord member = FreshNameRecord(PersonalLists);
  ReadNameField(dialog, IDC_PICK_NAME, member.name);
  AnsiUpper(member.name);
  // The name may pass as an address book name or as a list name; only when both checks fail is the
  // second one's code shown.
  if (CheckNameSyntax(member.name, PersonalAddressBook) < 0) {
    if (const int result = CheckNameSyntax(member.name, PersonalLists); result < 0) {
      ReportError(dialog, result, member.name);
      return;
    }
  }
  // A list must already exist, personal or public. A plain name need not be in any book: "nobody"
  // is added as NOBODY without a route.
  if (member.name[0] == '*') {
    if (!NameExists(member.name, PersonalLists) && !NameExists(member.name, PublicLists)) {
      ReportError(dialog, kListNotDefined);
      return;
    }
  } else if (BookRoute(&member) < 0) {
    ReportError(dialog, -500);
    return;
  }
  const bool replace = ListHasMember(current_name, member.name);
  // The question comes before any change. After a refusal the route copy still belongs to this
  // function and has to be released.
  if (replace && ReportError(dialog, kNameTaken, member.name) != kYes) {
    FreeBlock(&member.route);
    return;
  }
  bool taken = false;  // the list owns the member's route from then on
  const int result = ChangeListsChecked(dialog, kWouldMakeCycle, [&member, replace, &taken] {
    const int changed = replace ? ReplaceMember(current_name, member.name, &member) : AddMember(current_name, &member);
    // Records that the change itself went through, which the result alone cannot tell once the
    // cycle check has failed.
    taken = changed == 0;
    return changed;
  });
  if (result < 0) {
    // If the change failed, the route is still ours and nothing has been shown yet. If only the
    // cycle check failed, Restore has already freed the route with the table and the error has
    // been reported, so doing either again would be wrong.
    if (!taken) {
      FreeBlock(&member.route);
      ReportError(dialog, result, member.name);
    }
    return;
  }
  // The old line goes first, so a replaced member is not shown twice.
  if (replace) RemoveExactLine(dialog, IDC_MEMBER_LIST, member.name);
  DlgAddLine(dialog, IDC_MEMBER_LIST, member.name);
}

// The member selected in the list of members; false when none is.
bool SelectedMember(HWND dialog, char name[kNameSize]) {
  const int line = DlgCurrentLine(dialog, IDC_MEMBER_LIST);
  return line >= 0 && DlgLineText(dialog, IDC_MEMBER_LIST, line, name, kNameSize) >= 0;
}

void DeleteSelected(HWND dialog) {
  char name[kNameSize];
  if (!SelectedMember(dialog, name)) return;
  // Taking a member out cannot create a cycle, so no checked change is needed. The line is removed
  // only after the table has let the member go.
  if (const int result = DeleteMember(current_name, name); result < 0) {
    ReportError(dialog, result, name);
    return;
  }
  DlgDeleteLine(dialog, IDC_MEMBER_LIST, DlgCurrentLine(dialog, IDC_MEMBER_LIST));
}

void RouteOfSelected(HWND dialog) {
  char name[kNameSize];
  if (!SelectedMember(dialog, name)) return;
  if (const int result = GetMember(current_name, name, &current_record); result < 0) {
    ReportError(dialog, result, name);
    return;
  }
  DialogBox(instance, "getroute", dialog, DLGGETROUTE);
}

// Ok of the member's route: stored in canonical form, the list releasing the old text.
void StoreMemberRoute(HWND dialog) {
  HGLOBAL route = 0;
  // On failure the dialog stays open, so the text can be corrected.
  if (TakeRouteField(dialog, IDC_ROUTE_TEXT, true, &route) < 0) return;
  current_record.route = route;
  // The member keeps its name and only its route changes, so the links between lists stay the same
  // and no cycle check is needed.
  if (const int result = ReplaceMember(current_name, current_record.name, &current_record); result < 0) {
    FreeBlock(&route);
    ReportError(dialog, result, current_record.name);
  }
  // By now the list owns the handle or it has been freed; the shared record must not keep it in
  // either case.
  current_record.route = 0;
  EndDialog(dialog, IDOK);
}

}  // namespace

void EditListMembers(HWND owner) { DialogBox(instance, "GROUPCHANGE", owner, DLGGROUPCHANGE); }

BOOL DLGGROUPCHANGE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Init(dialog);
      // FALSE tells the dialog manager to leave the focus where Init put it.
      return FALSE;
    case WM_COMMAND: {
      const WORD notification = HIWORD(static_cast<uint32_t>(lparam));
      switch (wparam) {
        case IDC_PICK_LIST:
          if (notification != kListBoxSelection && notification != kListBoxDoubleClick) return FALSE;
          if (const int line = DlgCurrentLine(dialog, IDC_PICK_LIST); line >= 0) {
            char name[kNameSize];
            DlgLineText(dialog, IDC_PICK_LIST, line, name, sizeof name);
            DlgSetFieldText(dialog, IDC_PICK_NAME, name);
          }
          // A single click only copies the name into the field; a double click goes on to add it.
          if (notification != kListBoxDoubleClick) return TRUE;
          [[fallthrough]];
        // Enter arrives as IDOK and adds the typed name instead of closing the dialog, which is
        // why the closing button has its own id.
        case IDOK:
        case IDC_PICK_ADD:
          AddPicked(dialog);
          // The field is cleared even when the name was refused.
          DlgSetFieldText(dialog, IDC_PICK_NAME, "");
          SetFocus(GetDlgItem(dialog, IDC_PICK_NAME));
          return TRUE;
        case IDC_MEMBER_LIST:
          if (notification == kListBoxDoubleClick) DeleteSelected(dialog);
          return TRUE;
        case IDC_PICK_DELETE:
          DeleteSelected(dialog);
          return TRUE;
        case IDC_MEMBER_ROUTE:
          RouteOfSelected(dialog);
          return TRUE;
        case IDC_PICK_OK:
        // Cancel closes just like the closing button: earlier edits are already in the table and
        // are not taken back.
        case IDCANCEL:
          EndDialog(dialog, IDOK);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

BOOL DLGGETROUTE(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      DlgLimitFieldText(dialog, IDC_ROUTE_TEXT, kRouteTextLimit);
      // Shows the route that RouteOfSelected loaded into `current_record` before opening this
      // dialog.
      ShowRouteField(dialog, IDC_ROUTE_TEXT, current_record.route);
      SetFocus(GetDlgItem(dialog, IDC_ROUTE_TEXT));
      return FALSE;
    case WM_COMMAND:
      if (wparam == IDOK) StoreMemberRoute(dialog);
      if (wparam == IDCANCEL) EndDialog(dialog, IDCANCEL);
      return wparam == IDOK || wparam == IDCANCEL;
    default:
      return FALSE;
  }
}

// The editors of the three personal name tables (logins, address book, mailing lists) and
// their sub-dialogs: a new name, a logon password and a route. One procedure serves the three
// editors; `names_kind` (shell state) says which table it edits.
#pragma once

#include "names/name_table.h"
#include "platform/user/user.h"

// Controls of "edityours", "edittheirs" and "editgroup".
constexpr int IDC_EDIT_LIST = 1600;
constexpr int IDC_EDIT_NAME = 1610;
constexpr int IDC_EDIT_ADD = 1620;
constexpr int IDC_EDIT_DELETE = 1630;
constexpr int IDC_EDIT_RENAME = 1640;
constexpr int IDC_EDIT_VALUE = 1650;  // Password, Route or Edit
constexpr int IDC_EDIT_OK = 1660;
// "newname", "extraname", "getroute".
constexpr int IDC_NEW_NAME = 1700;
constexpr int IDC_LOGON_PASSWORD = 2100;
constexpr int IDC_LOGON_NAME = 2120;
constexpr int IDC_ROUTE_TEXT = 2130;

// Modeless-dialog table entries.
constexpr int kLoginsEditorIndex = 0;
constexpr int kNewNameIndex = 1;
constexpr int kPasswordIndex = 2;
constexpr int kAddressBookEditorIndex = 19;
constexpr int kListsEditorIndex = 20;
constexpr int kRouteIndex = 21;

constexpr int kPasswordLimit = kLoginPasswordSize - 1;

// Shared by the editors and their sub-dialogs.
extern char current_name[kNameSize];  // the name worked on; for "GROUPCHANGE" the list
extern char new_name[kNameSize];      // typed into "newname"; empty after Cancel
extern NameRecord current_record;     // the entry whose password or route is changed

// Puts the procedures of the editors and their sub-dialogs into the modeless-dialog table.
void InstallNamesDialogs();

BOOL EDITNAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL CHANGENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL GETNAMEPASSWORDED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL GETROUTEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Reads a name field into `name`, cut to 23 characters.
void ReadNameField(HWND dialog, int id, char name[kNameSize]);
// Removes the line that equals `text` from list `id`; nothing when there is none.
void RemoveExactLine(HWND dialog, int id, const char* text);

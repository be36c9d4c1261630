// "GROUPCHANGE", the modal editor of one mailing list's members (the list `current_name`),
// and the modal "getroute" that sets the route of one member.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_PICK_NAME = 1800;
constexpr int IDC_PICK_LIST = 1810;
constexpr int IDC_MEMBER_LIST = 1820;
constexpr int IDC_MEMBER_ROUTE = 1830;
constexpr int IDC_LIST_TITLE = 1840;
constexpr int IDC_PICK_ADD = 1620;
constexpr int IDC_PICK_DELETE = 1630;
constexpr int IDC_PICK_OK = 1660;

// Runs "GROUPCHANGE" for the list `current_name`, owned by `owner`.
void EditListMembers(HWND owner);

BOOL DLGGROUPCHANGE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL DLGGETROUTE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

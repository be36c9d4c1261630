// The search dialog (template SORTMAIL, modeless entry 11): edits the list's criteria and
// refills the list on OK.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_SEARCH_NAME = 2700;
constexpr int IDC_SEARCH_START = 2710;
constexpr int IDC_SEARCH_END = 2720;
constexpr int IDC_SEARCH_SUBJECT = 2730;
constexpr int IDC_SEARCH_NEW = 2740;
constexpr int IDC_SEARCH_ATTACHMENTS = 2750;
constexpr int IDC_SEARCH_PRIORITY = 2760;
constexpr int IDC_SEARCH_SECURITY = 2770;
constexpr int IDC_SEARCH_CC = 2790;
constexpr int IDC_SEARCH_FIRST_CLASS = 2800;  // + 10 x class
constexpr int IDC_SEARCH_THIRD_CLASS = 2820;

constexpr int kSearchDialogIndex = 11;

BOOL SORTMAILED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Puts SORTMAILED into the modeless-dialog table.
void InstallSearchDialog();

// The CC/BCC dialog: the CC or the BCC list of the composed record built from names one by
// one, shown as its route strings.
#pragma once

#include "platform/user/user.h"

constexpr WORD IDC_CC_NAMES = 3700;
constexpr WORD IDC_CC_LINES = 3710;
constexpr WORD IDC_CC_NAME = 3720;
constexpr WORD IDC_CC_OK = 3730;
constexpr WORD IDC_CC_LABEL = 3740;
constexpr WORD IDC_CC_ADD = 1620;
constexpr WORD IDC_CC_DELETE = 1630;
constexpr int kCopiesNameLimit = 200;

enum CopiesList : int { kCopiesCc = 0, kCopiesBcc = 1 };

// The dialog procedure of template CCLIST; WM_INITDIALOG's parameter is the CopiesList.
BOOL CCLISTDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the dialog over `owner` on the composed record's CC or BCC text; returns 1.
int RunCopiesDialog(HWND owner, CopiesList list);

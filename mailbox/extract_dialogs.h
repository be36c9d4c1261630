// The Save attachment dialogs: EXTRACT lists the files and clipboard objects of the message
// selected in the main window and saves the one chosen; EXTRACTAS asks where a file goes.
#pragma once

#include "platform/user/user.h"

constexpr int IDC_EXTRACT_ITEM = 4110;
constexpr int IDC_EXTRACT_LIST = 4100;
constexpr int IDC_EXTRACT_AS_PATH = 4200;

constexpr int kExtractDialogIndex = 12;
constexpr int kExtractAsDialogIndex = 13;
// The longest item name typed into EXTRACT.
constexpr int kExtractItemLimit = 128;

BOOL EXTRACTED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL EXTRACTFILEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Puts both procedures into the modeless-dialog table.
void InstallExtractDialogs();

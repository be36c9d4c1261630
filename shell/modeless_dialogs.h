// The table of the client's modeless dialogs. A dialog is opened by its index, and names
// itself by that index when it closes.
#pragma once

#include "platform/user/user.h"

constexpr WORD MDF_OWNER_MAIN = 0x01;  // owned by main_window, else by current_dialog
constexpr WORD MDF_UNFILTERED = 0x02;  // registers with the filter and disables its owner itself

struct ModelessDialogEntry {
  DLGPROC procedure;
  const char* template_name;
  HWND window;
  DLGPROC instance;
  WORD flags;
  HWND owner;
};

constexpr int kModelessDialogs = 22;
// Entries without a procedure are never opened; start-up fills in the procedures.
extern ModelessDialogEntry modeless_dialogs[kModelessDialogs];

// Creates dialog `index` and, unless it is unfiltered, registers it with the filter and
// disables its owner. Returns 1, or 0 when the entry has no procedure or the dialog could
// not be created.
int OpenModelessDialog(int index);
// What a table procedure does when its handler says "close": unregister, enable the parent,
// tell it with WM_DIALOG_CLOSED (unfiltered dialogs send nothing) and destroy the dialog.
// `reported_index` is the index the parent is told (EDITNAMEED reports 0 for its three entries).
void CloseModelessDialog(HWND dialog, int index, int reported_index);

/*
 * Opens and closes modeless dialogs by their row in a fixed table. Opening creates the dialog,
 * registers it for dialog keys and disables its owner, which makes it act as modal while the main
 * loop keeps running. Closing undoes these steps in reverse and reports the index to the parent.
 * Rows with MDF_UNFILTERED skip the registration, the disabling and the report.
 */
#include "shell/modeless_dialogs.h"

#include "shell/dialog_events.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

// Callers use the position as the dialog's index, so rows must keep their places and unused ones
// stay as fillers. Rows 4 and 5 share one template but have separate windows.
ModelessDialogEntry modeless_dialogs[kModelessDialogs] = {
    {nullptr, "edityours", 0, nullptr, MDF_OWNER_MAIN, 0},                   // 0
    {nullptr, "newname", 0, nullptr, 0, 0},                                  // 1
    {nullptr, "extraname", 0, nullptr, 0, 0},                                // 2
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 3
    {nullptr, "freename", 0, nullptr, MDF_OWNER_MAIN, 0},                    // 4
    {nullptr, "freename", 0, nullptr, MDF_OWNER_MAIN, 0},                    // 5
    {nullptr, "savenameas", 0, nullptr, MDF_OWNER_MAIN, 0},                  // 6
    {nullptr, "prnname", 0, nullptr, MDF_OWNER_MAIN, 0},                     // 7
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 8
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 9
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 10
    {nullptr, "sortmail", 0, nullptr, MDF_OWNER_MAIN, 0},                    // 11
    {nullptr, "extract", 0, nullptr, MDF_OWNER_MAIN | MDF_UNFILTERED, 0},    // 12
    {nullptr, "extractas", 0, nullptr, MDF_UNFILTERED, 0},                   // 13
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 14
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 15
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 16
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 17
    {nullptr, nullptr, 0, nullptr, 0, 0},                                    // 18
    {nullptr, "edittheirs", 0, nullptr, MDF_OWNER_MAIN, 0},                  // 19
    {nullptr, "editgroup", 0, nullptr, MDF_OWNER_MAIN, 0},                   // 20
    {nullptr, "getroute", 0, nullptr, 0, 0},                                 // 21
};

int OpenModelessDialog(int index) {
  if (index < 0 || index >= kModelessDialogs) return 0;
  ModelessDialogEntry& entry = modeless_dialogs[index];
  if (entry.procedure == nullptr || entry.template_name == nullptr) return 0;
  // Without MDF_OWNER_MAIN the owner is the dialog current at this moment, so the result depends
  // on when the call is made.
  const HWND owner = (entry.flags & MDF_OWNER_MAIN) ? main_window : current_dialog;
  DLGPROC procedure = entry.instance != nullptr ? entry.instance : entry.procedure;
  entry.window = CreateDialog(instance, entry.template_name, owner, procedure);
  if (entry.window == 0) return 0;
  if ((entry.flags & MDF_UNFILTERED) == 0) {
    FilterSlot slot;
    ClearFilterSlot(&slot);
    slot.window = entry.window;
    slot.dialog_keys = 1;
    RegisterFilteredWindow(&slot, filter_registry);
    // Done only after the dialog exists, because a failed creation would otherwise leave the owner
    // disabled with nothing to enable it again.
    EnableWindow(owner, FALSE);
  }
  entry.owner = owner;
  return 1;
}

void CloseModelessDialog(HWND dialog, int index, int reported_index) {
  const bool unfiltered = index >= 0 && index < kModelessDialogs && (modeless_dialogs[index].flags & MDF_UNFILTERED);
  // Must precede DestroyWindow so the dialog gets its own procedure back; for an unregistered
  // dialog it does nothing.
  UnregisterFilteredWindow(dialog, filter_registry);
  HWND parent = GetParent(dialog);
  if (parent != 0) {
    // Enabled before the dialog is destroyed, as Windows would otherwise activate some other
    // window in place of a disabled parent.
    EnableWindow(parent, TRUE);
    if (!unfiltered) SendMessage(parent, WM_DIALOG_CLOSED, dialog, reported_index);
  }
  // The row is cleared only if it still holds this dialog, so closing with another row's index
  // does not lose that row's window.
  if (index >= 0 && index < kModelessDialogs && modeless_dialogs[index].window == dialog) {
    modeless_dialogs[index].window = 0;
  }
  DestroyWindow(dialog);
}

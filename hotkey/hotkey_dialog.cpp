#include "hotkey/hotkey_dialog.h"

#include <cstring>

#include "config/settings.h"
#include "hotkey/hotkey_setup.h"
#include "hotkey/key_names.h"
#include "shell/errors.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

HWND hotkey_dialog = 0;

namespace {

constexpr WORD kAlt = 18, kSpace = 32;

WORD EndRecording() { return hotkey_entries.end_record != nullptr ? hotkey_entries.end_record() : 0; }

// The focus and Enter go together: Enter presses the button that has just been given the focus.
void FocusButton(HWND dialog, int id) {
  SendMessage(dialog, DM_SETDEFID, static_cast<WPARAM>(id), 0);
  SetFocus(GetDlgItem(dialog, id));
}

void ShowHotKey(HWND dialog) {
  SetDlgItemText(dialog, IDC_HOTKEY_TEXT, HotKeySlot(0) == 0 ? "None defined." : HotKeyText());
}

void Opening(HWND dialog) {
  if (HotKeySlot(0) == 0) {
    // Nothing to go back to: an older copy would bring back a hot key the user no longer has.
    std::memset(saved_hotkey, 0, sizeof saved_hotkey);
    saved_hotkey_count = 0;
  } else {
    for (int i = 0; i < kHotKeySlots; ++i) saved_hotkey[i] = i <= hotkey_count ? HotKeySlot(i) : 0;
    saved_hotkey_count = hotkey_count;
  }
  ShowHotKey(dialog);
  FilterSlot slot;
  ClearFilterSlot(&slot);
  slot.window = dialog;
  slot.dialog_keys = 1;
  RegisterFilteredWindow(&slot, filter_registry);
  FocusButton(dialog, IDC_HOTKEY_CHOOSE);
  EnableWindow(main_window, FALSE);
}

void Choose(HWND dialog) {
  const WORD none[kHotKeySlots] = {0, 0, 0, 0};
  SetHotKey(none, 0);
  if (hotkey_entries.start_record != nullptr) hotkey_entries.start_record();
  EnableWindow(GetDlgItem(dialog, IDC_HOTKEY_CHOOSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  FocusButton(dialog, IDC_HOTKEY_FINISH);
}

// A hot key the dialog keeps: at least one held-down key, a final key with a name (one
// without would give a text that cannot be read back, a missing one a hot key that never
// fires), and not Alt+Space, which opens the system menu.
bool Acceptable() {
  if (hotkey_count == 0 || hotkey_count >= kHotKeySlots) return false;
  char name[kKeyNameSize];
  if (KeyName(HotKeySlot(hotkey_count), name) == 0) return false;
  return !(HotKeySlot(0) == kAlt && HotKeySlot(1) == kSpace);
}

void PutBackSaved() {
  SetHotKey(saved_hotkey, saved_hotkey[0] != 0 ? saved_hotkey_count : 0);
}

void Finish(HWND dialog) {
  hotkey_count = EndRecording();
  if (!Acceptable()) {
    ReportError(dialog, -12004);
    PutBackSaved();
  }
  ShowHotKey(dialog);
  EnableWindow(GetDlgItem(dialog, IDC_HOTKEY_CHOOSE), TRUE);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  FocusButton(dialog, IDOK);
}

void Close(HWND dialog) {
  EnableWindow(main_window, TRUE);
  UnregisterFilteredWindow(dialog, filter_registry);
  DestroyWindow(dialog);
  hotkey_dialog = 0;
}

void Ok(HWND dialog) {
  EndRecording();
  WriteSetting(SETTING_TRANSMIT, HotKeySlot(0) != 0 ? HotKeyText() : "");
  Close(dialog);
}

void Cancel(HWND dialog) {
  EndRecording();
  PutBackSaved();
  Close(dialog);
}

// A disabled button's command (Enter on the default button) does nothing.
bool Usable(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

}  // namespace

void OpenHotKeyDialog() {
  if (hotkey_dialog != 0) {
    SetFocus(hotkey_dialog);
    return;
  }
  hotkey_dialog = CreateDialog(instance, "SETHOTKEY", main_window, SETHOTKEYSDLG);
}

BOOL SETHOTKEYSDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      Opening(dialog);
      return FALSE;
    case WM_COMMAND:
      if (!Usable(dialog, static_cast<int>(wparam))) return TRUE;
      switch (wparam) {
        case IDC_HOTKEY_CHOOSE: Choose(dialog); return TRUE;
        case IDC_HOTKEY_FINISH: Finish(dialog); return TRUE;
        case IDOK: Ok(dialog); return TRUE;
        case IDCANCEL: Cancel(dialog); return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

/*
 * Keeps the two bits of incoming_action, the menu's check marks and the stored setting in step: a
 * toggle flips one bit, then refreshes both marks and saves the new value.
 */
#include "incoming/incoming_options.h"

#include "config/settings.h"
#include "platform/user/api.h"
#include "shell/shell_state.h"

const char* IncomingActionText(WORD action) {
  // The mask drops other bits, so 5 gives BEEP just as 1 does.
  switch (action & (INCOMING_BEEP | INCOMING_POPUP)) {
    case INCOMING_BEEP: return "BEEP";
    case INCOMING_POPUP: return "POPUP";
    case INCOMING_BEEP | INCOMING_POPUP: return "BEEP,POPUP";
    default: return "";
  }
}

void ToggleIncomingOption(UINT command) {
  if (command == IDM_INCOMING_BEEP) incoming_action ^= INCOMING_BEEP;
  else if (command == IDM_INCOMING_POPUP) incoming_action ^= INCOMING_POPUP;
  else return;
  ShowIncomingChecks();
  SaveIncomingAction();
}

void ShowIncomingChecks() {
  // Without a window or menu the marks are skipped, but ToggleIncomingOption still saves.
  HMENU menu = main_window != 0 ? GetMenu(main_window) : 0;
  if (menu == 0) return;
  CheckMenuItem(menu, IDM_INCOMING_BEEP,
                MF_BYCOMMAND | ((incoming_action & INCOMING_BEEP) ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, IDM_INCOMING_POPUP,
                MF_BYCOMMAND | ((incoming_action & INCOMING_POPUP) ? MF_CHECKED : MF_UNCHECKED));
}

void SaveIncomingAction() { WriteSetting(SETTING_INCOMING_ACTION, IncomingActionText(incoming_action)); }

// The Options menu's two toggles for what the arrival of mail does (INCOMING_ACTION).
#pragma once

#include "platform/kernel/types.h"

constexpr WORD INCOMING_BEEP = 1;   // play the tune
constexpr WORD INCOMING_POPUP = 2;  // show the alert
constexpr UINT IDM_INCOMING_BEEP = 2204;
constexpr UINT IDM_INCOMING_POPUP = 2206;

// The setting's text for an action: "BEEP", "POPUP", "BEEP,POPUP" or "".
const char* IncomingActionText(WORD action);
// Flips the beep (2204) or pop-up (2206) bit, updates the check marks and saves the setting.
void ToggleIncomingOption(UINT command);
// Checks 2204 exactly when beep is on and 2206 exactly when pop-up is on.
void ShowIncomingChecks();
// Writes INCOMING_ACTION to MAIL.INI.
void SaveIncomingAction();

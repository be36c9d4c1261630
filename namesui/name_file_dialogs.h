// The Names menu's file commands: New frees tables, Open loads a name file picked with the
// file browser, Save writes the tables to their files (default ones beside MAIL.INI for a
// table that has none), Save As writes one table to another file, Print prints them, and
// the save prompt asks about changed tables when the program closes.
#pragma once

#include "names/name_table.h"
#include "platform/user/user.h"

// Control identifiers of the templates.
constexpr int IDC_FREE_LOGINS = 2000;  // freename: 2000, 2010, 2020
constexpr int IDC_OPEN_NAME = 1900;    // OPENNAME: the file name, at most 71 characters
constexpr int IDC_OPEN_LIST = 1910;
constexpr int IDC_OPEN_DIRECTORY = 1920;
constexpr int IDC_SAVE_AS_LOGINS = 2200;  // savenameas: radios 2200, 2210, 2220
constexpr int IDC_SAVE_AS_NAME = 2230;
constexpr int IDC_PRINT_LOGINS = 4400;  // prnname: 4400 to 4440, kinds 0 to 4
constexpr int IDC_QUIT_LOGINS = 3300;   // QUITSAVE: 3300, 3310, 3320
constexpr int IDC_QUIT_QUIT = 3;        // QUITSAVE's "&Quit"
constexpr int kOpenNameLimit = 71;
constexpr int kOpenLabelWidth = 25;

// Puts the procedures of the modeless dialogs New, Save, Save As and Print into the table.
void InstallNameFileDialogs();

// The table procedures (modeless-dialog entries 4 to 7) and the modal ones.
BOOL FREENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SAVENAMEED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SAVENAMEASED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PRINTNAMESED(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL DLGOPENNAMES(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL DLGQUITSAVE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Loads the name file at `path` (full DOS path) into the personal table its first line names,
// asking first when that table is changed. The table's entries and file stay as they were
// unless the whole file loaded. Every failure is shown; 0 or the negative code.
int OpenNameFile(HWND owner, const char* path);
// What logs everybody of the logins list in again once a logins file has been opened: the
// session's, installed by the program; with none installed nobody is logged in.
using LoginsRunner = int (*)();
LoginsRunner InstallLoginsRunner(LoginsRunner runner);
// Runs the installed logins runner: the count it gives, 0 when none is installed.
int LogEverybodyIn();
// Saves a personal table as Save does: a table without a file gets the default file beside
// the MAIL.INI in use, recorded in MAIL.INI. 0, or negative (shown) with `modified` kept.
int SaveNameTable(NameKind kind);
// The save prompt when the program closes or the session ends: 1 when the close may go on
// (nothing changed, the checked tables saved, or Quit), 0 when it is cancelled.
int AskToSaveNames(HWND owner);
// True when a personal table changed since it was loaded or saved.
bool PersonalNamesModified();

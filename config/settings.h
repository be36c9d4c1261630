// The program's settings: TALVOSYS.INI, then MAIL.INI, read into these variables through one
// table of 37 keys; single keys of MAIL.INI are rewritten when the user changes an option.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"

constexpr int kSettingsPathSize = 72;

extern char settings_path[kSettingsPathSize];  // the MAIL.INI in use; empty until found
extern HGLOBAL name_file_paths[5];             // name files of kinds 0-4, 0 = no file
extern char mailbox_directory[72];             // MAILBOXPATH, ends with a backslash
extern char users_directory[72];               // USERS_DIR, ends with a backslash
extern char dispatcher_program[73];            // WIN_DISPATCHER
extern char bulk_server[24];                   // BULK_SERVER
extern char dispatcher_data[128];              // DATA, sent when the client registers
extern int32_t dispatcher_numbers[4];          // VAR1 to VAR4
extern WORD message_defaults;                  // class in bits 0-1, 0x08 certified, 0x10 encrypted, 0x20 priority
extern WORD incoming_action;                   // bit 0 beep (the tune), bit 1 pop-up
extern WORD popup_delay;                       // seconds; 0 = the pop-up stays
extern WORD tune_repeat;                       // passes of the tune
extern WORD bulk_count;                        // recipients from which the bulk server is used
extern WORD error_level;                       // the delivery log's display level, at least 3
extern BOOL compress_routes;
extern BOOL protected_mailboxes;               // offer only the mailboxes of logged-in users
extern BOOL keep_copy;                         // the recipients dialog's keep-copy box starts ticked
extern BOOL warn_delete;
extern BOOL share_settings;                    // SHARE_INI: WriteSetting never writes
extern HGLOBAL tune;                           // pairs of 16-bit tone and duration, ended by (0, 0); 0 = the built-in tune
extern char hotkey_sequence[80];               // TRANSMIT, handed to the hot-key setup

// Key identifiers that other parts ask WriteSetting to rewrite.
constexpr int SETTING_YOURS = 1;
constexpr int SETTING_THEIRS = 2;
constexpr int SETTING_GROUP = 3;
constexpr int SETTING_INCOMING_ACTION = 16;
constexpr int SETTING_TRANSMIT = 25;

int LoadSystemSettings();
int LoadUserSettings(const char* user_name);
int ReadSettingsFile(const char* path);
void ApplySetting(int id, const char* value);
void WriteSetting(int id, const char* value);

// Where the value of TRANSMIT goes (upper-cased) besides hotkey_sequence: the hot-key setup,
// which the program installs. None installed: the value is only kept. Returns the one replaced.
using HotKeySettingReader = void (*)(const char* text);
HotKeySettingReader InstallHotKeySettingReader(HotKeySettingReader reader);

// The value when it is all digits and lies in the range; otherwise the warning -11010 with
// the current line number, and `current`.
WORD ParseNumberSetting(const char* value, WORD minimum, WORD maximum, WORD current);
// Adds the notes of one NOTES value (tone,duration;tone,duration;...) to the tune.
void ParseTune(const char* value);

// The result last recorded for the login (the Dispatcher's answer to the login-name query, or
// the result of LoadSystemSettings); a negative one stops the users directory search.
extern int login_lookup_result;

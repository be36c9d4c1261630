// The shell's state, one instance for the process.
#pragma once

#include "platform/kernel/types.h"

constexpr WORD SHF_CONNECTED = 0x0001;  // the Dispatcher has announced its window; never cleared
constexpr WORD SHF_CREATING = 0x0002;   // Create! is running and cannot be entered twice

extern HWND main_window;
extern HWND mail_list_box;  // control 3000 of the main window
extern HINSTANCE instance;
extern HACCEL accelerators;
extern WORD shell_flags;
extern WORD tune_stop;     // set by the tune player, cleared by the message loop
extern WORD names_kind;    // 0 logins, 1 address book, 2 mailing lists
extern HWND current_dialog;
extern char program_dir[72];
extern char start_dir[72];

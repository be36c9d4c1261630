/*
 * Gives the shell's shared globals their storage, zero or empty at start.
 */
#include "shell/shell_state.h"

HWND main_window = 0;
HWND mail_list_box = 0;
HINSTANCE instance = 0;
HACCEL accelerators = 0;
WORD shell_flags = 0;
WORD tune_stop = 0;
WORD names_kind = 0;
HWND current_dialog = 0;
char program_dir[72] = "";
char start_dir[72] = "";

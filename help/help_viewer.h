// The help viewer: a modal dialog that browses the help file RAZAVA20.HLP, a tree of menus
// whose leaves are texts. The list shows the current menu's topics, the edit below it the
// chosen text, and the trail the titles chosen at the first three levels.
#pragma once

#include "platform/kernel/types.h"
#include "platform/user/user.h"

// Controls of the template HELP.
constexpr int IDC_HELP_TRAIL = 2900;  // 2900, 2910, 2920: the titles chosen at depth 0, 1, 2
constexpr int IDC_HELP_LIST = 2930;
constexpr int IDC_HELP_TEXT = 2940;
constexpr int IDC_HELP_SELECT = 2950;
constexpr int IDC_HELP_TOP = 2960;
constexpr int IDC_HELP_LAST = 2980;
constexpr int IDC_HELP_OK = 2990;

constexpr int kHelpMenuStackSize = 4;  // the root menu and three levels below it

// Viewer state. The stack holds the offsets of the menus walked into; depth -1 is empty.
extern WORD help_open;
extern int help_file;
extern DWORD help_show_offset;
extern DWORD help_menu_offset;
extern DWORD help_menu_stack[kHelpMenuStackSize];
extern short help_menu_depth;

// Menu command 1100 and F1: runs the dialog HELP modally, unless it is open already.
void OpenHelp(HWND owner);
// Shows the node at help_show_offset in the dialog: a menu is pushed and listed, a text is
// put below the list. False when nothing was shown (a bad node, or a fifth menu level).
bool ShowHelpNode(HWND dialog);

BOOL HELPDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

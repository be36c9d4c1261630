// The routing of every menu command and accelerator of the main window.
#pragma once

#include "platform/user/user.h"

// Menu command identifiers of the menu "Mail".
constexpr WORD IDM_CREATE = 1000;
constexpr WORD IDM_HELP_INDEX = 1100;
constexpr WORD IDM_ABOUT = 1200;
constexpr WORD IDM_OPEN_MAILBOX = 1400;
constexpr WORD IDM_CLOSE_MAILBOX = 1410;
constexpr WORD IDM_PRINT_LIST = 1420;
constexpr WORD IDM_SEARCH = 1430;
constexpr WORD IDM_VIEW = 1440;
constexpr WORD IDM_SAVE_ATTACHMENT = 1450;
constexpr WORD IDM_DELETE = 1460;
constexpr WORD IDM_PRINT_MESSAGE = 1480;
constexpr WORD IDM_LOGINS = 1800;
constexpr WORD IDM_ADDRESS_BOOK = 1802;
constexpr WORD IDM_MAILING_LISTS = 1804;
constexpr WORD IDM_NAMES_NEW = 1806;
constexpr WORD IDM_NAMES_OPEN = 1808;
constexpr WORD IDM_NAMES_SAVE = 1810;
constexpr WORD IDM_NAMES_SAVE_AS = 1812;
constexpr WORD IDM_NAMES_PRINT = 1914;
constexpr WORD IDM_HOTKEYS = 2200;
constexpr WORD IDM_BEEP = 2204;
constexpr WORD IDM_POPUP = 2206;
constexpr WORD IDM_CHANGE_PASSWORD = 2208;

void RouteMenuCommand(HWND window, WORD id);
// Enables Create!, Logins... and Names Open... when the Dispatcher is connected, greys them
// otherwise, and redraws the menu bar. A menu of 0 means the window's menu.
void UpdateShellMenu(HWND window, HMENU menu);

// The functions of USER: window classes and windows, messages and the message loop, dialogs,
// controls, menus, accelerators, message boxes, timers, the keyboard, the cursor and painting.
// Names and arguments are those of 16-bit Windows, with strings as const char* / char*.
#pragma once

#include "platform/kernel/types.h"
#include "platform/user/constants.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[16] = {};
};

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

// Window classes.
ATOM RegisterClass(const WNDCLASS* window_class);
int GetClassName(HWND window, char* buffer, int size);

// Windows.
HWND CreateWindow(const char* class_name, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu_or_id, HINSTANCE instance, void* create_param);
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                    void* create_param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC callback, LPARAM data);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM data);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
void GetWindowRect(HWND window, RECT* rect);
void GetClientRect(HWND window, RECT* rect);
void ClientToScreen(HWND window, POINT* point);
void ScreenToClient(HWND window, POINT* point);
HWND WindowFromPoint(POINT point);
void SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* buffer, int size);
int GetWindowTextLength(HWND window);
// Window words and longs. Longs are pointer-sized here so that GWL_WNDPROC and DWL_DLGPROC can
// hold a procedure and DWL_USER / GWL_USERDATA a pointer.
LONG_PTR GetWindowLong(HWND window, int index);
LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value);
WORD GetWindowWord(HWND window, int index);
WORD SetWindowWord(HWND window, int index, WORD value);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Activation, focus and capture.
HWND GetFocus();
HWND SetFocus(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetCapture();
HWND SetCapture(HWND window);
void ReleaseCapture();

// Messages and the loop.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// SendMessage that tells whether the message was handled: TRUE with the window procedure's
// result in *result; FALSE, with *result 0, when the window does not exist or its task ended
// (or its connection broke) before it answered. A broadcast counts as handled.
BOOL SendMessageChecked(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL InSendMessage();
DWORD GetTickCount();

// Timers. With a window the id is the caller's and SetTimer returns it; without one SetTimer
// chooses the id. Returns 0 when no timer is left.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT id);

// Dialogs.
int DialogBox(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure);
int DialogBoxParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure,
                   LPARAM param);
HWND CreateDialog(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure);
HWND CreateDialogParam(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure,
                       LPARAM param);
void EndDialog(HWND dialog, int result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
void SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
void CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Menus.
HMENU LoadMenu(HINSTANCE instance, const char* name);
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT id_or_popup, const char* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id_or_popup, const char* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Returns the previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), or -1 for no such item.
int EnableMenuItem(HMENU menu, UINT id, UINT flags);
// Returns the previous check state, or -1 for no such item.
int CheckMenuItem(HMENU menu, UINT id, UINT flags);
// The item's flags, -1 (0xFFFF) for no such item.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuString(HMENU menu, UINT id, char* buffer, int size, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
HMENU GetMenu(HWND window);
void DrawMenuBar(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
BOOL IsMenu(HMENU menu);

// Accelerators.
HACCEL LoadAccelerators(HINSTANCE instance, const char* name);
int TranslateAccelerator(HWND window, HACCEL table, MSG* msg);

// Message boxes.
int MessageBox(HWND owner, const char* text, const char* caption, UINT style);
void MessageBeep(UINT kind);
// The title of the terminal window the program shows in (printable ASCII only: no byte of it can
// reach the terminal as a control); a display without one ignores it.
void SetHostTitle(const char* title);

// Keyboard.
SHORT GetKeyState(int virtual_key);

// Cursors and icons.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);
void SetCursorPos(int x, int y);
void GetCursorPos(POINT* point);
HICON LoadIcon(HINSTANCE instance, const char* name);
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);

// Scroll bars of a window (SB_HORZ, SB_VERT): shown or hidden, with a range and a position.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_ENDSCROLL = 8;
void ShowScrollBar(HWND window, int bar, BOOL show);

// The text caret: one per program, owned by the window that created it. Positions are in
// the window's client pixels.
BOOL CreateCaret(HWND window, HBITMAP shape, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
void GetCaretPos(POINT* point);
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);

// Painting.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
int ReleaseDC(HWND window, HDC dc);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void UpdateWindow(HWND window);

// Strings.
int lstrcmpi(const char* a, const char* b);

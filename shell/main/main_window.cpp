/*
 * Creates the main window with its mailbox list box and handles their messages. MAILAPPWNDPROC
 * looks for Dispatcher notifications first, then offers the message to the DDE server, and only
 * then enters its own switch, which hands commands and list notifications to other modules.
 * RegisterMainWindowClass has to succeed before CreateMainWindow, which creates a window of that
 * class. Closing the window and losing the login both lead to DestroyWindow, whose WM_DESTROY runs
 * Shutdown.
 */
#include "shell/main/main_window.h"

#include "dde/dde_server.h"
#include "dispatcher/dispatcher_link.h"
#include "hotkey/hotkey_setup.h"
#include "incoming/tune_player.h"
#include "mailboxui/mailbox_list.h"
#include "session/session.h"
#include "namesui/name_file_dialogs.h"
#include "print/print_engine.h"
#include "shell/dialog_events.h"
#include "shell/main/menu_commands.h"
#include "shell/shell_state.h"

namespace {

constexpr int kMailListBoxId = 3000;
constexpr UINT kStringClassName = 1100;
constexpr UINT kStringCaption = 1300;
constexpr UINT kStringResourceName = 1400;

// Changed names are offered for saving first; the close goes on unless that is cancelled.
LRESULT CloseRequest(HWND window) {
  if (AskToSaveNames(window)) DestroyWindow(window);
  return 0;
}

// The list box hands a right button press to the main window, which opens the search from it.
WNDPROC list_box_procedure = nullptr;

// Replaces the list box's own procedure. Everything but the right button press goes on to the
// original one; without that the list would neither draw nor select.
LRESULT ListBoxWithRightButton(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_RBUTTONDOWN) return SendMessage(GetParent(list), message, wparam, lparam);
  return CallWindowProc(list_box_procedure, list, message, wparam, lparam);
}

void Shutdown() {
  UnregisterFromDispatcher();
  StopTune();  // timer 2 killed, the speaker off
  UnloadHotKeyLibrary();
  ReleaseListMailbox();
  ReleasePrinter();
  // Makes GetMessage return 0, which ends the message loop.
  PostQuitMessage(0);
}

}  // namespace

LRESULT MAILAPPWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == DISPATCHER_MESSAGE) {
    // The result is kept first, so the sender still gets it after a login change, even one that
    // destroys the window.
    const LRESULT result = HandleDispatcherNotification(wparam, lparam);
    if (wparam == DNOTE_LOGIN_CHANGED) {
      // Nobody logged in (or no Dispatcher left): the program ends.
      if (RunLoginChange() > 0) {
        UpdateShellMenu(window, 0);
      } else {
        DestroyWindow(window);
      }
    }
    return result;
  }
  LRESULT dde_result = 0;
  // A message the DDE server takes stops here and is answered with the server's result.
  if (HandleDdeMessage(window, message, wparam, lparam, &dde_result)) return dde_result;
  switch (message) {
    case WM_DESTROY:
      Shutdown();
      return 0;
    case WM_SIZE:
      ResizeMailboxList(LOWORD(static_cast<uint32_t>(lparam)), HIWORD(static_cast<uint32_t>(lparam)));
      return 0;
    case WM_SETFOCUS:
      // Passes the focus on, so that the keyboard works in the list while a mailbox is open.
      if (list_state.open) SetFocus(mail_list_box);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also validates the window's update region; without it WM_PAINT would keep
      // coming back.
      HDC dc = BeginPaint(window, &paint);
      PaintListHeader(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      return CloseRequest(window);
    case WM_QUERYENDSESSION:
      // The answer is the reply itself: 0, when the user cancels, keeps the session from ending.
      return AskToSaveNames(window);
    case WM_COMMAND:
      // A control's command has its id in wparam and its notification code in the high word of
      // lparam; other ids are menu commands and accelerators.
      if (wparam == kMailListBoxId) {
        MailboxListNotification(HIWORD(static_cast<uint32_t>(lparam)));
      } else {
        RouteMenuCommand(window, wparam);
      }
      return 0;
    case WM_RBUTTONDOWN:
      // Also reached by a right press in the list box, which ListBoxWithRightButton sends here.
      RouteMenuCommand(window, IDM_SEARCH);
      return 0;
    case WM_DIALOG_CLOSED:
      EnableWindow(main_window, TRUE);
      return 0;
    case WM_WININICHANGE:
    case WM_DEVMODECHANGE:
      // Either change can affect the printer in use, so the remembered device is dropped.
      ForgetPrinterDevice();
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

BOOL RegisterMainWindowClass(HINSTANCE program) {
  // CreateMainWindow loads the same string into a buffer of the same size, so even a name cut to
  // 14 characters matches there.
  char class_name[15];
  char resource_name[5];
  LoadString(program, kStringClassName, class_name, sizeof class_name);
  LoadString(program, kStringResourceName, resource_name, sizeof resource_name);
  WNDCLASS window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = MAILAPPWNDPROC;
  window_class.hInstance = program;
  window_class.hIcon = LoadIcon(program, resource_name);
  window_class.hCursor = LoadCursor(0, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // One string names both the icon and the menu; StartShell loads the accelerators by it too.
  window_class.lpszMenuName = resource_name;
  window_class.lpszClassName = class_name;
  return RegisterClass(&window_class) != 0;
}

BOOL CreateMainWindow(HINSTANCE program) {
  char class_name[15];
  char caption[15];
  LoadString(program, kStringClassName, class_name, sizeof class_name);
  LoadString(program, kStringCaption, caption, sizeof caption);
  // Messages sent during creation reach MAILAPPWNDPROC before main_window holds the new handle.
  main_window = CreateWindow(class_name, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, program, nullptr);
  if (main_window == 0) return FALSE;
  // The size given here is provisional: WM_SIZE passes the client size to ResizeMailboxList.
  mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL, 5,
                               10, 5, 10, main_window, kMailListBoxId, program, nullptr);
  if (mail_list_box == 0) return FALSE;
  // SetWindowLong returns the procedure it replaces, which ListBoxWithRightButton needs for the
  // messages it passes on.
  list_box_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLong(mail_list_box, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ListBoxWithRightButton)));
  ShowWindow(mail_list_box, SW_HIDE);
  return TRUE;
}

void PaintListHeader(HDC dc) {
  HFONT font = CreateFont(list_state.line_height + 2, list_state.char_width, 0, 0, 700, FALSE, TRUE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, "Helv");
  HGDIOBJ old_font = SelectObject(dc, font);
  if (!list_state.open) {
    // With no mailbox open the whole client area is painted white, which also wipes out an earlier
    // header.
    RECT client;
    GetClientRect(main_window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  } else {
    const int w = list_state.char_width;
    TextOut(dc, 5, 1, "Type", 4);
    // Columns are counted in characters from the left margin of 5: at a width of 8, "From" starts
    // at 9 * 8 + 5 = 77. The factors must agree with the columns of the list lines, where the name
    // stands at 9 and the subject at 28.
    TextOut(dc, 9 * w + 5, 1, "From", 4);
    TextOut(dc, 28 * w + 5, 1, "Subject", 7);
    TextOut(dc, 59 * w + 5, 1, "Date", 4);
    TextOut(dc, 68 * w + 5, 1, "Time", 4);
  }
  // The font has to be out of the device context before it can be deleted.
  SelectObject(dc, old_font);
  DeleteObject(font);
}

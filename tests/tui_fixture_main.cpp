// A small program for the terminal's end-to-end tests: a main window whose menus have check
// marks, separators, greyed items and a Help popup at the right end; a modal dialog with an
// edit, a sorted list of 30 lines with multiple selection and a system menu with an item of
// its own; a modeless dialog; and the wait cursor. The main window shows what happened last.
#include <chrono>
#include <string>
#include <thread>

#include "platform/user/user.h"

namespace {

// IDM_CHECKED and IDM_ABOUT have no case of their own in MainProc and end in its default, which
// shows the number: About gives "Command 206".
constexpr UINT IDM_PICK = 200, IDM_MODELESS = 201, IDM_CHECKED = 202, IDM_GREYED = 203, IDM_EXIT = 204,
               IDM_BUSY = 205, IDM_ABOUT = 206;
constexpr int IDC_TEXT = 300, IDC_LINES = 301, IDC_NOTE = 302, IDC_FAST = 304, IDC_SLOW = 305;
// The low four bits must be zero because PickProc masks them off before comparing, and the value
// stays below 0xF000, where the system's own SC_ commands begin.
constexpr UINT IDM_DETAILS = 0x0100;  // the dialog's own system-menu item

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

const res::MenuItem kFileItems[] = {
    {"&Pick...", IDM_PICK, 0, nullptr, 0},
    {"&Modeless...", IDM_MODELESS, 0, nullptr, 0},
    {nullptr, 0, res::kMenuSeparator, nullptr, 0},
    {"&Checked item", IDM_CHECKED, res::kMenuChecked, nullptr, 0},
    {"&Greyed item", IDM_GREYED, res::kMenuGrayed, nullptr, 0},
    {nullptr, 0, res::kMenuSeparator, nullptr, 0},
    {"E&xit", IDM_EXIT, 0, nullptr, 0},
};
const res::MenuItem kViewItems[] = {{"&Busy for a second", IDM_BUSY, 0, nullptr, 0}};
const res::MenuItem kHelpItems[] = {{"&About...", IDM_ABOUT, 0, nullptr, 0}};
// The last number in each row is the length of its item array, kept by hand. Separators count too,
// so File has 7: five commands and two separators.
const res::MenuItem kBar[] = {
    {"&File", 0, res::kMenuPopup, kFileItems, 7},
    {"&View", 0, res::kMenuPopup, kViewItems, 1},
    {"\b&Help", 0, res::kMenuPopup, kHelpItems, 1},
};
const res::Menu kMenus[] = {{"Fixture", kBar, 3}};

// The order matters: Tab follows it, and the "&Text:" label stands right before the edit so that
// its mnemonic moves the focus there. WS_GROUP on Fast starts a new group, so choosing Fast or
// Slow clears the other and leaves the earlier buttons alone.
const res::DialogControl kPickControls[] = {
    {"STATIC", "&Text:", 100, 6, 8, 30, 8, kChild},
    {"EDIT", "", IDC_TEXT, 40, 6, 100, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {"LISTBOX", "", IDC_LINES, 40, 22, 100, 48,
     kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_MULTIPLESEL},
    {"STATIC", "", IDC_NOTE, 6, 74, 140, 8, kChild},
    {"BUTTON", "OK", IDOK, 150, 6, 40, 14, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 150, 24, 40, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", "&Fast", IDC_FAST, 14, 96, 50, 10, kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {"BUTTON", "&Slow", IDC_SLOW, 74, 96, 50, 10, kChild | BS_AUTORADIOBUTTON},
    // After the buttons it frames: clicks still reach them.
    {"BUTTON", "Mode", 303, 6, 84, 140, 30, kChild | BS_GROUPBOX},
};
const res::DialogControl kModelessControls[] = {
    {"STATIC", "A modeless dialog", 100, 6, 6, 100, 8, kChild},
    {"BUTTON", "Close", IDCANCEL, 6, 20, 40, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
// MODELESS needs WS_VISIBLE because CreateDialog shows a dialog only with that style; DialogBox
// shows PICK without it. The last number in each entry must match the length of its control array.
const res::Dialog kDialogs[] = {
    {"PICK", 10, 10, 200, 120, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "Pick", nullptr, nullptr,
     kPickControls, 9},
    {"MODELESS", 120, 60, 110, 40, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "Side",
     nullptr, nullptr, kModelessControls, 2},
};
const res::Bundle kBundle = {kMenus, 1, nullptr, 0, kDialogs, 2, nullptr, 0, nullptr, 0};

HINSTANCE instance = 0;
HWND main_window = 0;
// Zero while the side dialog is closed. The menu command checks it to keep a single copy open, and
// the message loop checks it before offering messages to the dialog.
HWND modeless = 0;
std::string last = "Nothing yet.";

// Only stores the text and marks the window dirty; the next WM_PAINT draws it. TRUE erases the
// background first, or the end of a longer old text would stay behind a shorter new one.
void Tell(const std::string& what) {
  last = what;
  InvalidateRect(main_window, nullptr, TRUE);
}

BOOL PickProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      for (int i = 1; i <= 30; ++i) {
        std::string line = "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        SendDlgItemMessage(dialog, IDC_LINES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      }
      // With FALSE, GetSystemMenu gives this dialog its own copy of the menu, and later calls
      // return the same copy, so both items land there and other windows keep theirs.
      AppendMenu(GetSystemMenu(dialog, FALSE), MF_SEPARATOR, 0, nullptr);
      AppendMenu(GetSystemMenu(dialog, FALSE), MF_STRING, IDM_DETAILS, "&Details...");
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND value itself, so they are masked
      // before the test. Close and Move do not match and get FALSE, which leaves them to the
      // default handling.
      if ((wparam & 0xFFF0) == IDM_DETAILS) {
        SetDlgItemText(dialog, IDC_NOTE, "Details asked for");
        return TRUE;
      }
      return FALSE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        char text[64];
        GetDlgItemText(dialog, IDC_TEXT, text, sizeof text);
        std::string picked;
        int count = static_cast<int>(SendDlgItemMessage(dialog, IDC_LINES, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
          // LB_GETSEL is positive for a selected line, 0 for an unselected one and negative on
          // error, so the test also skips errors. LB_GETTEXT takes no buffer size; the lines are 7
          // characters, well within 32.
          if (SendDlgItemMessage(dialog, IDC_LINES, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
            char line[32];
            SendDlgItemMessage(dialog, IDC_LINES, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(line));
            picked += std::string(picked.empty() ? "" : ",") + line;
          }
        }
        const char* mode = IsDlgButtonChecked(dialog, IDC_SLOW)   ? " slow"
                           : IsDlgButtonChecked(dialog, IDC_FAST) ? " fast"
                                                                  : "";
        Tell(std::string("OK text=") + text + " lines=" + picked + mode);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        Tell("Cancelled");
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL ModelessProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && wparam == IDCANCEL) {
    // A modeless dialog is ended with DestroyWindow, as EndDialog is for modal ones. Clearing the
    // handle lets the menu open the dialog again and stops the loop from using a dead window.
    DestroyWindow(dialog);
    modeless = 0;
    Tell("Side closed");
    return TRUE;
  }
  return FALSE;
}

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      TextOut(dc, 16, 32, last.c_str(), static_cast<int>(last.size()));
      EndPaint(window, &ps);
      return 0;
    }
    case WM_COMMAND:
      switch (wparam) {
        case IDM_PICK:
          // Returns only after PickProc calls EndDialog. The result is not needed here, since
          // PickProc has already passed the outcome to Tell.
          DialogBox(instance, "Pick", window, PickProc);
          break;
        case IDM_MODELESS:
          if (modeless == 0) modeless = CreateDialog(instance, "Modeless", window, ModelessProc);
          break;
        case IDM_BUSY: {
          // Work that does not return to the loop: the busy mark shows all the same.
          HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          SetCursor(old);
          Tell("Done being busy");
          break;
        }
        case IDM_EXIT:
          // Leads to WM_DESTROY, whose PostQuitMessage makes GetMessage return 0 and so ends the
          // loop in WinMain.
          DestroyWindow(window);
          break;
        default:
          Tell("Command " + std::to_string(wparam));
          break;
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace

int WinMain(HINSTANCE this_instance, HINSTANCE, char*, int show) {
  instance = this_instance;
  // Has to come before the window and dialogs are created, because they find their menu and
  // templates by name among these resources.
  platform::RegisterResources(instance, &kBundle);
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = "Fixture";
  wc.lpszClassName = "TuiFixture";
  if (!RegisterClass(&wc)) return 1;
  main_window = CreateWindow("TuiFixture", "Fixture", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, instance, nullptr);
  if (main_window == 0) return 1;
  ShowWindow(main_window, show);
  UpdateWindow(main_window);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    // Gives the side dialog its Tab, Enter and Escape keys. A message it has handled must not be
    // dispatched a second time, hence the continue.
    if (modeless != 0 && IsDialogMessage(modeless, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// The testbed WinMain: enough of a program to start, show its main window, run a dialog
// and a message box, and end cleanly.
#include <cstdio>
#include <string>

#include "app/testbed.h"

namespace {

// WinMain sets this before it creates the window, and MainWindowProc needs it to find the dialog
// template.
HINSTANCE instance = 0;
std::string last_name;  // what the test dialog's OK kept

// Returning TRUE marks a message as handled. The dialog stays open until EndDialog is called, so
// the early returns under IDOK send the user back to the fields with nothing stored.
BOOL TestDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // The list box has LBS_SORT, so the order here is not the order shown, and a line number
      // must be turned back into text with LB_GETTEXT.
      for (const char* name : {"Charlie", "alpha", "Bravo"})
        SendDlgItemMessage(dialog, IDC_TEST_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // With typing limited to 23 characters, a name and its terminator fit easily in the 64-byte
      // buffer read under IDOK.
      SendDlgItemMessage(dialog, IDC_TEST_NAME, EM_LIMITTEXT, 23, 0);
      SetDlgItemText(dialog, IDC_TEST_NAME, last_name.c_str());
      return TRUE;
    case WM_COMMAND:
      // The whole wparam is compared with the control ids, so notification codes have to arrive in
      // lparam.
      switch (wparam) {
        case IDC_TEST_LIST: {
          // A selection copies the chosen line into the name field.
          int line = static_cast<int>(SendDlgItemMessage(dialog, IDC_TEST_LIST, LB_GETCURSEL, 0, 0));
          // The notification code is not checked, so this also runs when nothing is selected;
          // LB_GETCURSEL then gives a negative value.
          if (line >= 0) {
            char text[64];
            SendDlgItemMessage(dialog, IDC_TEST_LIST, LB_GETTEXT, static_cast<WPARAM>(line),
                               reinterpret_cast<LPARAM>(text));
            SetDlgItemText(dialog, IDC_TEST_NAME, text);
          }
          return TRUE;
        }
        case IDOK: {
          char text[64];
          GetDlgItemText(dialog, IDC_TEST_NAME, text, sizeof text);
          if (text[0] == '\0') {
            MessageBox(dialog, "Please enter a name.", "Talvo", MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
          }
          // The question is asked just when the box is ticked; an answer other than Yes returns to
          // the dialog and leaves last_name as it was.
          if (IsDlgButtonChecked(dialog, IDC_TEST_CHECK) &&
              MessageBox(dialog, "Remember this name?", "Talvo", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return TRUE;
          last_name = text;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      std::string line = last_name.empty() ? "No name yet." : "Name: " + last_name;
      TextOut(dc, 8, 16, line.c_str(), static_cast<int>(line.size()));
      EndPaint(window, &ps);
      return 0;
    }
    case WM_COMMAND:
      if (wparam == IDM_TEST_DIALOG) {
        DialogBox(instance, "TestDialog", window, TestDialogProc);
        // DialogBox returns after the dialog has closed, so last_name is settled by now. TRUE
        // erases the background first, or a shorter name would leave the tail of a longer one on
        // screen.
        InvalidateRect(window, nullptr, TRUE);
      } else if (wparam == IDM_EXIT) {
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      // Puts WM_QUIT in the queue, which makes GetMessage return 0 and ends the loop in WinMain.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace

int WinMain(HINSTANCE this_instance, HINSTANCE previous, char*, int show) {
  instance = this_instance;
  // Must come before the icon, menu, accelerators and dialog are looked up by name, because the
  // bundle supplies them.
  platform::RegisterResources(instance, &testbed_bundle);
  if (previous != 0) {
    MessageBox(0, "Talvo is already loaded", "SORRY!", MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return 0;
  }
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(instance, "Talvo");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = "Talvo";
  wc.lpszClassName = "TalvoPlaceholder";
  if (!RegisterClass(&wc)) return 0;
  HACCEL accelerators = LoadAccelerators(instance, "Talvo");
  HWND main_window = CreateWindow("TalvoPlaceholder", "Talvo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, instance, nullptr);
  if (main_window == 0) return 0;
  ShowWindow(main_window, show);
  UpdateWindow(main_window);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    // A matching key has already been sent to the window as WM_COMMAND; dispatching it as well
    // would handle it twice.
    if (!TranslateAccelerator(main_window, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The loop ended on WM_QUIT, so wParam is the code given to PostQuitMessage, here 0.
  return static_cast<int>(msg.wParam);
}

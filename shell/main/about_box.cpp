/*
 * Shows the program version in the About box and closes the box on OK or Cancel.
 */
#include "shell/main/about_box.h"

#include <string>

namespace {
constexpr int kVersionLine = 1510;
constexpr const char* kCredits = "Talvo was written by the Talvo team, with thanks to everyone who tried it first.";
}  // namespace

BOOL ABOUT(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, kVersionLine, (std::string("Version ") + kTalvoVersion).c_str());
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK || wparam == IDCANCEL) {
        // The high bit of GetKeyState means the key is down, so both keys must be held while the
        // button is pressed.
        if ((GetKeyState(VK_DELETE) & 0x8000) && (GetKeyState(VK_BACK) & 0x8000)) {
          MessageBox(dialog, kCredits, "Corvel Talvo", MB_OK);
        }
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

#include "shell/wait_cursor.h"

#include "platform/user/user.h"
#include "shell/shell_state.h"

namespace {
bool waiting = false;
HCURSOR kept_cursor = 0;
}  // namespace

void BeginWait() {
  if (waiting) return;
  kept_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
  if (!GetSystemMetrics(SM_MOUSEPRESENT)) {
    // Without a mouse the cursor is shown in the middle of the client area while working.
    RECT client;
    GetClientRect(main_window, &client);
    POINT corner{client.right, client.bottom};
    ClientToScreen(main_window, &corner);
    SetCursorPos(corner.x / 2, corner.y / 2);
    ShowCursor(TRUE);
  }
  waiting = true;
}

void EndWait() {
  waiting = false;
  if (!GetSystemMetrics(SM_MOUSEPRESENT)) ShowCursor(FALSE);
  SetCursor(kept_cursor);
}

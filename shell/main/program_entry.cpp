// The program entry of the client: the start-up order, then the message loop.
#include <cstring>

#include "platform/user/user.h"
#include "resources/talvo_resources.h"
#include "shell/errors.h"
#include "shell/main/main_window.h"
#include "shell/main/program_entry.h"
#include "shell/main/menu_commands.h"
#include "shell/message_filter.h"
#include "shell/shell_state.h"

namespace {

constexpr UINT kStringResourceName = 1400;

int RunMessageLoop() {
  MSG message;
  while (GetMessage(&message, 0, 0, 0)) ProcessShellMessage(&message);
  return message.wParam;
}

}  // namespace

void ProcessShellMessage(MSG* message) {
  if (message->message == WM_LBUTTONDOWN || message->message == WM_KEYUP || message->message == WM_MOUSEMOVE) {
    tune_stop = 0;
  }
  if (FilterDialogMessage(filter_registry, message)) return;
  if (TranslateAccelerator(main_window, accelerators, message)) return;
  TranslateMessage(message);
  DispatchMessage(message);
}

int StartShell(HINSTANCE program, int show) {
  InitMessageFilter(filter_registry, kFilterSlots);
  if (!RegisterMainWindowClass(program)) return 0;
  char resource_name[5];
  LoadString(program, kStringResourceName, resource_name, sizeof resource_name);
  accelerators = LoadAccelerators(program, resource_name);
  instance = program;
  if (!CreateMainWindow(program)) return 0;
  UpdateShellMenu(main_window, 0);
  ShowWindow(main_window, show);
  UpdateWindow(main_window);
  return 1;
}

int WinMain(HINSTANCE program, HINSTANCE previous, char* /*command_line*/, int show) {
  platform::RegisterResources(program, TalvoResources());
  if (previous != 0) {
    ReportError(0, -12000);
    return 0;
  }
  if (!StartShell(program, show)) return 0;
  return RunMessageLoop();
}

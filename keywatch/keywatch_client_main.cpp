// A client task of the hot-key tests: loads the library named on its command line (a DOS
// path, after the test's window handle) by file name, binds its entries by name, hands
// INITHOTKEY its task and main window, and then does what the test's messages ask.
#include <cstdlib>

#include "keywatch/keywatch_client.h"
#include "platform/dos/load_library.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace {

using namespace keywatch_client;

HWND test_window = 0;
HINSTANCE library = 0;
// Points at slot 0 of the shared area, not at a copy, so a slot written here is what the hook
// reads in the other tasks.
WORD* hotkey_keys = nullptr;
LRESULT commands = 0;

// The cast checks nothing: Entry has to match the signature the library exports under that name.
template <typename Entry>
Entry Bind(const char* name) {
  return reinterpret_cast<Entry>(GetProcAddress(library, name));
}

// The result travels back as the answer to the test's SendMessage: kEnd gives the count of
// held-down keys, an unknown export -1.
LRESULT Call(WPARAM which, LPARAM argument) {
  using NoArgument = WORD (*)();
  switch (which) {
    case kStart:
      return Bind<NoArgument>("STARTHOTKEYRECORD")();
    case kEnd:
      return Bind<NoArgument>("ENDHOTKEYRECORD")();
    case kSetCount:
      return Bind<WORD (*)(WORD)>("SETKEYCOUNT")(static_cast<WORD>(argument));
    case kTerminate:
      return Bind<NoArgument>("TERMINATEHOTKEY")();
  }
  return -1;
}

LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Counted before sending, so the first hot key reports 1.
      if (wparam == 1000 && lparam == 0) SendMessage(test_window, kFired, ++commands, 0);
      return 0;
    case kCommands:
      return commands;
    case kKey:
      // The key is delivered in the owner's own task, where CHECKHOTKEY records it during a
      // recording but otherwise returns before matching it.
      platform::user::DeliverKey(static_cast<WORD>(wparam), 0, 0, lparam != 0);
      return 0;
    case kCall:
      return Call(wparam, lparam);
    case kSlot:
      // The mask keeps the index within the four slots: 5 reads slot 1.
      return ReadSharedWord(&hotkey_keys[wparam & 3]);
    case kSetSlot:
      WriteSharedWord(&hotkey_keys[wparam & 3], static_cast<WORD>(lparam));
      return 0;
    case kPing:
      SendMessage(test_window, kPong, wparam, 0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, char* command_line, int) {
  char* rest = nullptr;
  // For "1234 C:\KEYWATCH.EXE" the number ends at the space and rest points there; the loop below
  // moves it on to the path.
  test_window = static_cast<HWND>(std::strtoul(command_line, &rest, 10));
  while (rest != nullptr && *rest == ' ') ++rest;
  library = LoadLibrary(rest);
  // LoadLibrary reports failure as a value below 32, not only as 0.
  if (library < 32) return 2;
  WNDCLASS wc{};
  wc.lpfnWndProc = ClientProc;
  wc.hInstance = instance;
  wc.lpszClassName = "KeywatchClient";
  if (!RegisterClass(&wc)) return 1;
  HWND window = CreateWindow("KeywatchClient", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0,
                             instance, nullptr);
  if (window == 0) return 1;
  auto init = Bind<WORD* (*)(WORD, WORD, WORD)>("INITHOTKEY");
  if (init == nullptr) return 3;
  hotkey_keys = init(library, GetCurrentTask(), window);
  if (hotkey_keys == nullptr) return 3;
  // Sent only after INITHOTKEY has returned, because the test may write slots as soon as it knows
  // this window.
  if (SendMessage(test_window, kReady, window, 0) != 1) return 1;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

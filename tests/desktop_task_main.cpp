// A small program of the desktop session test: a task with one top-level window that answers
// the test's messages. The command line is the test's window handle.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/bytes.h"
#include "platform/user/user.h"
#include "tests/desktop_task.h"
#include "transport/protocol_rules.h"

namespace {

using namespace desktop_task;

HWND test_window = 0;

// The buffer starts zeroed, so an atom without a name reads as an empty string.
std::string AtomText(ATOM atom) {
  char name[256] = {};
  GlobalGetAtomName(atom, name, sizeof name);
  return name;
}

// Returns 0 both when another task has the clipboard open and when it holds no text. The block
// still belongs to the clipboard, so it is unlocked but not freed.
ATOM ReadClipboardText(HWND window) {
  if (!OpenClipboard(window)) return 0;
  ATOM atom = 0;
  HGLOBAL block = GetClipboardData(CF_TEXT);
  if (block != 0) {
    atom = GlobalAddAtom(static_cast<const char*>(GlobalLock(block)));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return atom;
}

LRESULT WriteClipboardText(HWND window, const std::string& text) {
  if (!OpenClipboard(window)) return 0;
  // Emptying also makes this window the clipboard's owner, which the test checks with
  // GetClipboardOwner.
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(text.size() + 1));
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // From here the clipboard owns the block, so it must not be freed here; the same goes for the
  // bitmap.
  SetClipboardData(CF_TEXT, block);
  SetClipboardData(CF_BITMAP, CreateBitmap(kBitmapWidth, kBitmapHeight, 1, 1, kBitmapBits));
  CloseClipboard();
  return 1;
}

// The Dispatcher's side of a command: reads the caller's text at offset 10, answers at 100.
LRESULT AnswerCommand(WPARAM command, BYTE* block) {
  if (command == kFindRoute) {
    const char route[] = "ROUTE-A";
    HGLOBAL found = GlobalAlloc(GHND, sizeof route);
    std::memcpy(GlobalLock(found), route, sizeof route);
    GlobalUnlock(found);
    // The handle travels back in the reply block, so the memory must stay allocated after this
    // returns.
    bytes::PutU16(block + block::kRouteHandle, found);
    return 1;
  }
  // For "send mail" at offset 10, offset 100 receives "done: send mail" with its terminator. The
  // result 7 shows the test that the answer came from here, not from a failed send, which gives 0.
  std::string asked(reinterpret_cast<const char*>(block + 10));
  std::string answer = "done: " + asked;
  std::memcpy(block + 100, answer.c_str(), answer.size() + 1);
  return 7;
}

LRESULT TaskProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kBroadcast:
      // The test is still inside its broadcast when a sent one arrives; it answers this send.
      if (InSendMessage())
        SendMessage(static_cast<HWND>(wparam), kSeen, window, 0);
      else
        PostMessage(static_cast<HWND>(wparam), kSeen, window, 0);
      return 1;
    case WM_DDE_INITIATE: {
      ATOM application = LOWORD(lparam), topic = HIWORD(lparam);
      // The acknowledgement is sent, not posted, so it arrives before the initiator's broadcast
      // returns. It carries the same two atoms, which the test compares.
      if (AtomText(application) == "TALVO" && AtomText(topic) == "SYSTEM")
        SendMessage(static_cast<HWND>(wparam), WM_DDE_ACK, window, MAKELPARAM(application, topic));
      return 0;
    }
    case DISPATCHER_MESSAGE:
      if (!InSendMessage()) {
        // Posted: the block the message points at is still there when it is handled.
        ATOM read = GlobalAddAtom(reinterpret_cast<const char*>(lparam) + 10);
        // No caller waits for a posted command, so the text goes back as an atom, which fits in
        // lParam and can be read by the other task.
        PostMessage(test_window, kPostedAnswer, window, read);
        return 0;
      }
      return AnswerCommand(wparam, reinterpret_cast<BYTE*>(lparam));
    case kReadClipboard:
      return ReadClipboardText(window);
    case kWriteClipboard:
      return WriteClipboardText(window, AtomText(static_cast<ATOM>(lparam)));
    case kDie:
      // SIGKILL cannot be caught, so no window is destroyed in order and the sender gets no answer
      // from this procedure.
      kill(getpid(), SIGKILL);
      return 0;
    case kFindAtom:
      return GlobalFindAtom(AtomText(static_cast<ATOM>(lparam)).c_str());
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, char* command_line, int) {
  RegisterDispatcherMessageRules();
  // Must be set before the ready message below, as the test may send commands once it has that.
  // The test writes the handle in decimal.
  test_window = static_cast<HWND>(std::strtoul(command_line, nullptr, 10));
  WNDCLASS wc{};
  wc.lpfnWndProc = TaskProc;
  wc.hInstance = instance;
  wc.lpszClassName = "DesktopTask";
  if (!RegisterClass(&wc)) return 1;
  HWND window = CreateWindow("DesktopTask", "Task", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0, instance, nullptr);
  if (window == 0) return 1;
  // TestProc returns 1 for this message; any other result means the test did not take it, and the
  // task ends instead of waiting without a partner.
  if (SendMessage(test_window, kReady, window, static_cast<LPARAM>(getpid())) != 1) return 1;
  MSG msg;
  // Ends when WM_CLOSE from the test destroys the window and WM_DESTROY posts the quit message.
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return 0;
}

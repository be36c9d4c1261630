#include "tools/talvo-dde/conversation.h"

#include <cstring>
#include <vector>

#include "platform/user/user.h"

namespace {

constexpr UINT kTickTimer = 1;
constexpr UINT kTickMilliseconds = 50;  // how soon a server that ended is noticed

struct State {
  bool initiating = false;
  HWND server = 0;
  std::vector<HWND> others;  // further servers that answered the broadcast
  HGLOBAL awaited = 0;       // the block the acknowledgement must name
  bool acknowledged = false;
  WORD status = 0;
  bool server_terminated = false;
};
State state;

LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND from = static_cast<HWND>(wparam);
  switch (message) {
    case WM_DDE_ACK:
      if (state.initiating) {
        if (state.server == 0)
          state.server = from;
        else
          state.others.push_back(from);
      } else if (from == state.server && state.awaited != 0 && HIWORD(lparam) == state.awaited) {
        state.acknowledged = true;
        state.status = LOWORD(lparam);
      }
      // Any other acknowledgement names nothing this conversation sent: it is ignored.
      return 0;
    case WM_DDE_TERMINATE:
      if (from == state.server) state.server_terminated = true;
      return 0;
    case WM_TIMER:
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

HWND MakeClientWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = "TalvoDdeClient";
    registered = RegisterClass(&wc) != 0;
  }
  return CreateWindow("TalvoDdeClient", "talvo-dde", WS_OVERLAPPEDWINDOW, 0, 0, 8, 16, 0, 0, 0, nullptr);
}

// Dispatches messages until `done` holds, the server ends or the deadline passes: kExitDone,
// kExitServerEnded or kExitTimeout.
template <typename Done>
int WaitFor(Done done, std::chrono::steady_clock::time_point deadline) {
  MSG msg;
  while (!done()) {
    if (!IsWindow(state.server)) return kExitServerEnded;
    if (std::chrono::steady_clock::now() >= deadline) return kExitTimeout;
    if (!GetMessage(&msg, 0, 0, 0)) return kExitServerEnded;
    DispatchMessage(&msg);
  }
  return kExitDone;
}

HGLOBAL Block(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GHND | GMEM_DDESHARE, static_cast<DWORD>(bytes.size() + 1));
  if (block == 0) return 0;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

}  // namespace

int ExitForStatus(WORD status) {
  if ((status & 0x8000) == 0) return kExitRefused;
  return (status & 0xFF) == 0 ? kExitDone : kExitNothingSent;
}

ConversationResult Converse(const std::string& service, const std::string& topic, Transaction transaction,
                            const std::string& text, const std::string& data,
                            std::chrono::steady_clock::time_point deadline) {
  ConversationResult result;
  state = State{};
  const HWND client = MakeClientWindow();
  if (client == 0) {
    result.exit = kExitNoDesktop;
    result.error = "cannot make a window";
    return result;
  }
  SetTimer(client, kTickTimer, kTickMilliseconds, nullptr);
  const ATOM application = GlobalAddAtom(service.c_str());
  const ATOM subject = GlobalAddAtom(topic.c_str());
  state.initiating = true;
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, MAKELPARAM(application, subject));
  state.initiating = false;
  // One conversation: the other servers that answered are let go at once.
  for (HWND other : state.others) PostMessage(other, WM_DDE_TERMINATE, client, 0);
  result.server = state.server;
  if (state.server == 0) {
    result.exit = kExitNoServer;
    result.error = "no server for " + service + " / " + topic;
  } else {
    HGLOBAL block = 0;
    LPARAM lparam = 0;
    UINT message = WM_DDE_EXECUTE;
    if (transaction == Transaction::kExecute) {
      block = Block(text);
      lparam = MAKELPARAM(0, block);
    } else {
      const ATOM item = GlobalAddAtom(text.c_str());
      // The desktop carries no block with a poke or a request: the item goes alone.
      message = transaction == Transaction::kPoke ? WM_DDE_POKE : WM_DDE_REQUEST;
      lparam = MAKELPARAM(transaction == Transaction::kPoke ? 0 : 1 /* CF_TEXT */, item);
      (void)data;
    }
    state.awaited = block;
    if (transaction == Transaction::kExecute && block == 0) {
      result.exit = kExitUsage;
      result.error = "not enough memory for the execute string";
    } else if (!PostMessage(state.server, message, client, lparam)) {
      result.exit = kExitServerEnded;
      result.error = "the server ended";
    } else {
      // A poke or a request waits for an answer the server never gives.
      result.exit = WaitFor([] { return state.acknowledged || state.server_terminated; }, deadline);
      if (result.exit == kExitDone && !state.acknowledged) result.exit = kExitServerEnded;
      if (result.exit == kExitDone) {
        result.status = state.status;
        result.exit = ExitForStatus(state.status);
      } else {
        result.error = result.exit == kExitTimeout ? "no answer before the timeout" : "the server ended";
      }
    }
    if (transaction != Transaction::kExecute) GlobalDeleteAtom(HIWORD(lparam));
    // The server's copy of the block is freed once it names it, or when this task ends.
    if (block != 0) GlobalFree(block);
    if (result.exit != kExitServerEnded && !state.server_terminated && IsWindow(state.server)) {
      PostMessage(state.server, WM_DDE_TERMINATE, client, 0);
      WaitFor([] { return state.server_terminated; }, deadline);
    }
  }
  GlobalDeleteAtom(application);
  GlobalDeleteAtom(subject);
  KillTimer(client, kTickTimer);
  DestroyWindow(client);
  return result;
}

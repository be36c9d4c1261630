// The message queue and the loop: posted messages, input, painting and timers, in that order
// of priority, and the wait on descriptors and the next timer when there is nothing to do.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "platform/gdi/surface.h"
#include "platform/user/display.h"
#include "platform/user/event_sources.h"
#include "platform/user/keyboard_hooks.h"
#include "platform/user/window_directory.h"
#include "platform/user/window_manager.h"

namespace platform::user {
namespace {

// One raw key or mouse event; `key` tells which fields count. It names no window: ResolveInput
// picks the target when the event is taken, so a focus change made while handling one key already
// applies to the next key in the queue.
struct InputEvent {
  bool key = false;
  WORD virtual_key = 0;
  BYTE character = 0;
  bool down = false;
  UINT mouse_message = 0;
  POINT point;
  WORD modifiers = 0;
};

// A running timer, with `due` on the clock of NowMs. WM_TIMER is never queued: PeekInternal makes
// the message when it finds `due` in the past, so a slow program gets one late tick and no
// backlog.
struct Timer {
  HWND window = 0;
  UINT id = 0;
  UINT interval = 0;
  TIMERPROC procedure = nullptr;
  uint64_t due = 0;
};

// One fixed descriptor with its poll event mask; the callback receives the events that poll
// reported.
struct Source {
  int fd;
  short events;
  EventCallback callback;
};

// A source whose descriptors change: asked for them before every wait.
struct DescriptorSource {
  DescriptorList descriptors;
  std::function<void()> on_readable;
};

// A posted message, and what its lParam points at when it came from another task.
struct Posted {
  MSG msg;
  std::shared_ptr<const void> keep;
};

// The pointee of a posted message stays alive while the message is handled: until the next
// message is taken at the same depth of sends (a message taken inside its own handling, by a
// modal loop, is deeper and leaves it alone).
struct Retrieved {
  // The value of send_depth when the message was taken.
  int depth;
  std::shared_ptr<const void> keep;
};

struct State {
  std::deque<Posted> posted;
  std::vector<Retrieved> retrieved;
  std::deque<InputEvent> input;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  // Ids for timers without a window start here and come back here after the counter wraps to 0.
  UINT next_timer_id = 0x7F00;
  // Per virtual key: bit 0x80 means held down, bit 0x01 is the toggle state that flips on each new
  // press.
  BYTE keys[256] = {};
  std::map<int, Source> sources;
  std::map<int, DescriptorSource> descriptor_sources;
  // Both source maps draw from this counter, so an id belongs to one map at most. It starts at 1,
  // which leaves 0 free to mean "none" in WaitForEvents.
  int next_source = 1;
  IdleHandler idle;
  // Number of window procedures now running inside one another through SendMessageChecked.
  int send_depth = 0;
  int foreign_sends = 0;  // sends from other tasks being handled
};

State& Queue() {
  static State state;
  return state;
}

// Milliseconds since the first call, on a steady clock, so a change of the system time cannot
// upset timers.
uint64_t NowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// The pair 0, 0 means no filter; otherwise both ends belong to the range.
bool InRange(UINT message, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// A filter of 0 accepts messages for any window and for none; another filter accepts that window
// and its descendants.
bool ForWindow(HWND target, HWND filter) {
  return filter == 0 || target == filter || IsChild(filter, target);
}

void SetKey(int vk, bool down) {
  BYTE& k = Queue().keys[vk & 0xFF];
  // The toggle bit flips just when the key goes from up to down, so auto-repeat leaves it alone.
  // From 0x00 a press gives 0x81, the release 0x01, and the next press 0x80.
  if (down && !(k & 0x80)) k ^= 0x01;
  k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
}

// Sets the three modifiers to exactly what the event carries, so one that is missing from the
// event counts as released.
void ApplyModifiers(WORD modifiers) {
  SetKey(VK_SHIFT, modifiers & KEYMOD_SHIFT);
  SetKey(VK_CONTROL, modifiers & KEYMOD_CONTROL);
  SetKey(VK_MENU, modifiers & KEYMOD_ALT);
}

// Turns an input event into the message for the window that gets it now; false when no
// window takes it (nothing has the focus, or the window under the mouse is disabled).
bool ResolveInput(const InputEvent& e, MSG* msg) {
  msg->time = static_cast<DWORD>(NowMs());
  if (e.key) {
    HWND target = GetFocus();
    if (target == 0) target = GetActiveWindow();
    if (target == 0) return false;
    // Ctrl together with Alt does not count as Alt, so such a combination stays an ordinary
    // WM_KEYDOWN and can yield WM_CHAR.
    bool alt = (e.modifiers & KEYMOD_ALT) && !(e.modifiers & KEYMOD_CONTROL);
    bool system = alt || e.virtual_key == VK_F10 || e.virtual_key == VK_MENU;
    msg->hwnd = target;
    msg->message = e.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    msg->wParam = e.virtual_key;
    // The low word is a repeat count of 1, and bits 16 to 23 carry the character, from where
    // TranslateMessage reads it back. Bit 29 marks Alt, bits 30 and 31 a release. Releasing 'a'
    // (0x61) without Alt gives 0xC0610001.
    uint32_t l = 1u | (static_cast<uint32_t>(e.character) << 16);
    if (alt) l |= 1u << 29;
    if (!e.down) l |= (1u << 30) | (1u << 31);
    msg->lParam = static_cast<LPARAM>(l);
    return true;
  }
  // A window that has captured the mouse gets the event wherever the pointer is, and skips the
  // enabled and activation checks below.
  HWND target = GetCapture();
  if (target == 0) target = WindowFromPoint(e.point);
  if (target == 0) return false;
  if (GetCapture() == 0) {
    HWND top = TopLevelOf(target);
    // A disabled top-level window, such as the owner of an open message box, loses the event, with
    // a beep for a press. Past this test the top-level window is enabled, so the climb from a
    // disabled child to its parent must stop there at the latest.
    if (!IsWindowEnabled(top)) {
      if (e.mouse_message == WM_LBUTTONDOWN || e.mouse_message == WM_RBUTTONDOWN) MessageBeep(0);
      return false;
    }
    while (!IsWindowEnabled(target)) target = GetParent(target);
    // Activation happens while the event is resolved, so a peek that leaves the press in the queue
    // activates the window as well.
    if ((e.mouse_message == WM_LBUTTONDOWN || e.mouse_message == WM_RBUTTONDOWN) && GetActiveWindow() != top)
      SetActiveWindow(top);
  }
  UINT message = e.mouse_message;
  // Looked up after the activation, so a target that has no record by now drops the event.
  Window* w = FindWindowRecord(target);
  if (w == nullptr) return false;
  // A press on the frame, caption or menu bar of a top-level window is the window manager's.
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && GetCapture() == 0 && IsTopLevel(*w)) {
    // A press outside the client area goes out as WM_NCLBUTTONDOWN with the hit code in wParam and
    // screen coordinates in lParam, unlike the client coordinates used further down. A double
    // click there is reported as a plain press too.
    WPARAM hit = NonClientHit(*w, e.point);
    if (hit != HTCLIENT) {
      *msg = MSG{target, WM_NCLBUTTONDOWN, hit, MAKELPARAM(static_cast<WORD>(e.point.x), static_cast<WORD>(e.point.y)),
                 msg->time, e.point};
      return true;
    }
  }
  // A class without CS_DBLCLKS gets the second click as another press, so fast clicking loses
  // nothing.
  if (message == WM_LBUTTONDBLCLK && !(w->window_class->style & CS_DBLCLKS)) message = WM_LBUTTONDOWN;
  if (message == WM_RBUTTONDBLCLK && !(w->window_class->style & CS_DBLCLKS)) message = WM_RBUTTONDOWN;
  POINT client = e.point;
  ScreenToClient(target, &client);
  WPARAM keys = 0;
  if (e.modifiers & KEYMOD_SHIFT) keys |= MK_SHIFT;
  if (e.modifiers & KEYMOD_CONTROL) keys |= MK_CONTROL;
  msg->hwnd = target;
  msg->message = message;
  msg->wParam = keys;
  msg->lParam = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
  msg->pt = e.point;
  return true;
}

// Updates the key table and cursor when input is removed from the queue, not when it arrives.
// GetKeyState therefore matches the message being handled, even with later events already waiting.
void NoteRetrieved(const InputEvent& e, const MSG& msg) {
  ApplyModifiers(e.modifiers);
  if (e.key) {
    SetKey(e.virtual_key, e.down);
    // Terminals report no releases of Shift, Ctrl and Alt: they end with the key.
    if (!e.down) ApplyModifiers(0);
  } else {
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) SetKey(VK_LBUTTON, true);
    if (msg.message == WM_LBUTTONUP) SetKey(VK_LBUTTON, false);
    if (msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONDBLCLK) SetKey(VK_RBUTTON, true);
    if (msg.message == WM_RBUTTONUP) SetKey(VK_RBUTTON, false);
    SetCursorPos(e.point.x, e.point.y);
  }
}

// A window that waits for WM_PAINT, parents before their children, bottom window first.
HWND FindPaintTarget(HWND window) {
  Window* w = FindWindowRecord(window);
  if (w == nullptr || !(w->style & WS_VISIBLE)) return 0;
  // The window itself is tested before its children, and a hidden window or one with redraw off
  // hides its whole subtree from the search.
  if (w->needs_paint && w->redraw) return window;
  if (!w->redraw) return 0;
  for (HWND child : w->children) {
    HWND found = FindPaintTarget(child);
    if (found != 0) return found;
  }
  return 0;
}

// Drops the pointees of messages taken at this depth or deeper, whose handling is over, then
// stores the new one. If a loop at depth 0 takes A, and a modal loop inside its handler takes B at
// depth 1, A survives; the next message taken at depth 0 releases both.
void KeepWhileHandled(std::shared_ptr<const void> keep) {
  State& q = Queue();
  std::erase_if(q.retrieved, [&](const Retrieved& r) { return r.depth >= q.send_depth; });
  if (keep) q.retrieved.push_back(Retrieved{q.send_depth, std::move(keep)});
}

// Finds the next message by priority without waiting. With `remove` false the message stays
// available, though input that no window takes is discarded either way.
bool PeekInternal(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  State& q = Queue();
  // The first posted message that passes the filter wins, so a filtered call can take a message
  // from behind others that stay queued in their order.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!ForWindow(it->msg.hwnd, filter) || !InRange(it->msg.message, first, last)) continue;
    *msg = it->msg;
    if (remove) {
      // Moved out first, because erasing the entry would destroy the pointee that the caller is
      // about to use.
      std::shared_ptr<const void> keep = std::move(it->keep);
      q.posted.erase(it);
      KeepWhileHandled(std::move(keep));
    }
    return true;
  }
  // No posted message was found, but asking for the next one still means the previous one at this
  // depth is finished.
  if (remove) KeepWhileHandled(nullptr);
  // WM_QUIT waits until no posted message matches, is withheld from calls that filter by window,
  // and ignores the message range. Removing it clears the flag, so each PostQuitMessage ends one
  // loop; a nested loop that takes it must post it again to end the outer one.
  if (q.quit && filter == 0) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, static_cast<DWORD>(NowMs())};
    if (remove) q.quit = false;
    return true;
  }
  while (!q.input.empty()) {
    // A copy, since NoteRetrieved still needs the event after pop_front has destroyed the queued
    // one.
    InputEvent e = q.input.front();
    MSG m;
    if (!ResolveInput(e, &m)) {
      q.input.pop_front();
      continue;
    }
    // An event that the filter rejects stays at the front and holds back later input, which keeps
    // keys and clicks in order. Painting and timers are still tried.
    if (!ForWindow(m.hwnd, filter) || !InRange(m.message, first, last)) break;
    if (remove) {
      q.input.pop_front();
      NoteRetrieved(e, m);
    }
    *msg = m;
    return true;
  }
  // WM_PAINT is made from the needs_paint flag and removes nothing, so it comes again until
  // BeginPaint, UpdateWindow or DispatchMessage clears the flag.
  if (InRange(WM_PAINT, first, last)) {
    for (HWND top : TopLevelWindows()) {
      HWND target = FindPaintTarget(top);
      if (target != 0 && ForWindow(target, filter)) {
        *msg = MSG{target, WM_PAINT, 0, 0, static_cast<DWORD>(NowMs())};
        return true;
      }
    }
  }
  if (InRange(WM_TIMER, first, last)) {
    uint64_t now = NowMs();
    for (Timer& t : q.timers) {
      if (t.due > now || !ForWindow(t.window, filter)) continue;
      *msg = MSG{t.window, WM_TIMER, static_cast<WPARAM>(t.id), reinterpret_cast<LPARAM>(t.procedure),
                 static_cast<DWORD>(now)};
      // Counts from now, not from the missed time: a 100 ms timer due at 1000 but taken at 1250 is
      // next due at 1350. An interval of 0 becomes 1, so the timer is not due again at once.
      if (remove) t.due = now + std::max<UINT>(t.interval, 1);
      return true;
    }
  }
  return false;
}

// Gives 0 for a timer that is already due and kIdleForever when there are no timers. That marker
// is tested on its own, because it is not a length that could be compared with a real wait.
int MillisecondsToNextTimer() {
  uint64_t now = NowMs();
  int best = kIdleForever;
  for (const Timer& t : Queue().timers) {
    int wait = t.due <= now ? 0 : static_cast<int>(std::min<uint64_t>(t.due - now, INT_MAX));
    if (best == kIdleForever || wait < best) best = wait;
  }
  return best;
}

// Nothing is queued: show the screen, let automation act, then sleep until a descriptor is
// ready or the next timer or automation step is due.
void Idle() {
  State& q = Queue();
  RefreshScreen();
  // The handler may open a modal dialog whose own loop idles in turn: it is asked there too,
  // so what it drives goes on inside that dialog.
  int asked = kIdleForever;
  if (q.idle) {
    // Called through a copy, so a handler that replaces itself with SetIdleHandler does not
    // destroy the function still running.
    IdleHandler handler = q.idle;
    asked = handler();
    // An answer of 0 means look at the queue again now, without sleeping.
    if (asked == 0) return;
  }
  // The handler may have queued something although it asked for a wait; sleeping now would leave
  // that message lying there.
  if (!q.posted.empty() || !q.input.empty() || q.quit) return;
  int wait = MillisecondsToNextTimer();
  // The shorter wait wins: 50 asked against a timer due in 200 gives 50, and 50 with no timer
  // gives 50 as well. A negative answer leaves the timer's wait as it is.
  if (asked > 0 && (wait == kIdleForever || asked < wait)) wait = asked;
  WaitForEvents(wait);
}

}  // namespace

// A swallowed key never enters the queue, so it produces no message and NoteRetrieved does not
// record it.
void QueueKey(WORD virtual_key, BYTE character, WORD modifiers, bool down) {
  // The desktop's keyboard hooks see every key first; a hook may swallow it.
  if (FilterKey(virtual_key, modifiers, down)) return;
  InputEvent e;
  e.key = true;
  e.virtual_key = virtual_key;
  e.character = character;
  e.modifiers = modifiers;
  e.down = down;
  Queue().input.push_back(e);
}

void QueueMouse(UINT message, int x, int y, WORD modifiers) {
  InputEvent e;
  e.mouse_message = message;
  e.point = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  e.modifiers = modifiers;
  Queue().input.push_back(e);
}

void DeliverKey(WORD virtual_key, BYTE character, WORD modifiers, bool down) {
  QueueKey(virtual_key, character, modifiers, down);
}

void DeliverMouse(UINT message, int x, int y, WORD modifiers) { QueueMouse(message, x, y, modifiers); }

void KillTimersOf(HWND window) {
  auto& timers = Queue().timers;
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window; }),
      timers.end());
}

// Posted messages for the window go, along with the pointees they keep. Input needs no such step,
// since its target is chosen when it is taken; timers are dropped separately by KillTimersOf.
void ForgetWindowInQueue(HWND window) {
  auto& posted = Queue().posted;
  std::erase_if(posted, [&](const Posted& p) { return p.msg.hwnd == window; });
}

void SetAsyncKey(int virtual_key, bool down) { SetKey(virtual_key, down); }

// Runs a message sent by another task. A counter is used instead of a flag because handling one
// such send can let in another, and InSendMessage must stay true until the outermost returns.
LRESULT HandleForeignSend(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (FindWindowRecord(window) == nullptr) return 0;
  ++Queue().foreign_sends;
  LRESULT result = SendMessage(window, message, wparam, lparam);
  --Queue().foreign_sends;
  return result;
}

// `keep` owns what lParam points at and stays with the message until KeepWhileHandled lets it go.
// If the window is gone, both are dropped without a report.
void QueueForeignPost(HWND window, UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<const void> keep) {
  if (FindWindowRecord(window) == nullptr) return;
  Queue().posted.push_back(
      Posted{MSG{window, message, wparam, lparam, static_cast<DWORD>(NowMs())}, std::move(keep)});
}

int AddEventSource(int fd, short events, EventCallback callback) {
  int id = Queue().next_source++;
  Queue().sources.emplace(id, Source{fd, events, std::move(callback)});
  return id;
}

int AddDescriptorSource(DescriptorList descriptors, std::function<void()> on_readable) {
  int id = Queue().next_source++;
  Queue().descriptor_sources.emplace(id, DescriptorSource{std::move(descriptors), std::move(on_readable)});
  return id;
}

// An id is in one map at most, so erasing from both is harmless and an unknown id does nothing.
void RemoveEventSource(int id) {
  Queue().sources.erase(id);
  Queue().descriptor_sources.erase(id);
}

void SetIdleHandler(IdleHandler handler) { Queue().idle = std::move(handler); }

// Polls the registered descriptors once and returns how many callbacks ran; a timeout, an
// interrupted wait and a failed poll all give 0. `fds` and `ids` grow together, so the same index
// links a poll result to its source.
int WaitForEvents(int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  for (auto& [id, source] : Queue().sources) {
    fds.push_back(pollfd{source.fd, source.events, 0});
    ids.push_back(id);
  }
  for (auto& [id, source] : Queue().descriptor_sources) {
    for (int fd : source.descriptors()) {
      fds.push_back(pollfd{fd, POLLIN, 0});
      ids.push_back(id);
    }
  }
  int ready = poll(fds.data(), fds.size(), timeout_ms);
  if (ready <= 0) return 0;
  int run = 0;
  // Works because the descriptors of one source were added next to each other, so comparing with
  // the last id called is enough.
  int last_descriptor_source = 0;  // each descriptor source is called once per wait
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // Looked up again by id, since a callback earlier in this loop may have removed the source.
    // The callback is then copied, so it may remove its own source while it runs.
    if (auto found = Queue().sources.find(ids[i]); found != Queue().sources.end()) {
      EventCallback callback = found->second.callback;
      callback(fds[i].revents);
      ++run;
    } else if (auto dynamic = Queue().descriptor_sources.find(ids[i]);
               dynamic != Queue().descriptor_sources.end() && ids[i] != last_descriptor_source) {
      last_descriptor_source = ids[i];
      std::function<void()> callback = dynamic->second.on_readable;
      callback();
      ++run;
    }
  }
  return run;
}

}  // namespace platform::user

using namespace platform::user;

// Tells whether the message could be delivered, apart from what the procedure answered. `result`
// is 0 unless a procedure sets it, and stays 0 for a broadcast to local windows.
BOOL SendMessageChecked(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  *result = 0;
  if (window == HWND_BROADCAST) {
    // If the directory does not take the broadcast, it goes to the windows known here. The list is
    // a copy and each window is checked before its turn, since a procedure may destroy one further
    // on.
    if (CurrentWindowDirectory().Broadcast(message, wparam, lparam, false)) return TRUE;
    std::vector<HWND> tops = TopLevelWindows();
    for (HWND top : tops)
      if (FindWindowRecord(top) != nullptr) SendMessage(top, message, wparam, lparam);
    return TRUE;
  }
  Window* w = FindWindowRecord(window);
  if (w == nullptr) {
    // The directory finds out itself whether a foreign window exists and its task still runs.
    return window != 0 && CurrentWindowDirectory().SendToForeign(window, message, wparam, lparam, result) ? TRUE
                                                                                                           : FALSE;
  }
  // The procedure may destroy its own window, so `w` must not be used after the call.
  ++Queue().send_depth;
  *result = w->procedure(window, message, wparam, lparam);
  --Queue().send_depth;
  return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  SendMessageChecked(window, message, wparam, lparam, &result);
  return result;
}

// Queues the message and returns without running a window procedure. Window 0 is allowed: the loop
// receives the message, but DispatchMessage delivers it to nobody.
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == HWND_BROADCAST) {
    if (CurrentWindowDirectory().Broadcast(message, wparam, lparam, true)) return TRUE;
    for (HWND top : TopLevelWindows())
      Queue().posted.push_back(
          Posted{MSG{top, message, wparam, lparam, static_cast<DWORD>(NowMs())}, nullptr});
    return TRUE;
  }
  if (window != 0 && FindWindowRecord(window) == nullptr) {
    if (CurrentWindowDirectory().IsForeignWindow(window))
      return CurrentWindowDirectory().PostToForeign(window, message, wparam, lparam) ? TRUE : FALSE;
    return FALSE;
  }
  Queue().posted.push_back(
      Posted{MSG{window, message, wparam, lparam, static_cast<DWORD>(NowMs())}, nullptr});
  return TRUE;
}

// Just sets a flag, so messages already posted are still handled before WM_QUIT arrives. A second
// call before then replaces the exit code.
void PostQuitMessage(int exit_code) {
  Queue().quit = true;
  Queue().quit_code = exit_code;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) return FALSE;
  if (PeekInternal(msg, window, first, last, (remove & PM_REMOVE) != 0)) return TRUE;
  // A program that loops on PeekMessage never reaches Idle, so the screen is brought up to date
  // here whenever nothing is found.
  RefreshScreen();
  return FALSE;
}

// Waits until a message matches. Idle can return without one, for example after a timeout, hence
// the loop. A null `msg` returns FALSE just like WM_QUIT, and so ends a typical loop.
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr) return FALSE;
  while (!PeekInternal(msg, window, first, last, true)) Idle();
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // The character that ResolveInput packed into lParam; 0 marks a key that types nothing, such as
  // an arrow key.
  BYTE character = static_cast<BYTE>((static_cast<uint32_t>(msg->lParam) >> 16) & 0xFF);
  if (character == 0) return FALSE;
  // Posted messages come before input, so the character is handled before the next key.
  MSG m{msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, character, msg->lParam, msg->time};
  Queue().posted.push_back(Posted{m, nullptr});
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  // A timer procedure is called directly, past the window procedure. This comes before the test
  // for window 0, because timers without a window have no other way to be delivered.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == 0) return 0;
  LRESULT result = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A procedure that did not validate must not get WM_PAINT in an endless stream.
    Window* w = FindWindowRecord(msg->hwnd);
    // Looked up again after the send, since the procedure may have destroyed the window.
    if (w != nullptr) w->needs_paint = w->needs_erase = false;
  }
  return result;
}

BOOL InSendMessage() { return Queue().foreign_sends > 0 ? TRUE : FALSE; }

// Wraps to 0 after about 49.7 days, so intervals should be taken by unsigned subtraction.
DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }

// Starts a timer, or restarts the one with the same window and id. Without a window a procedure is
// required and the id passed in is replaced by a fresh one. A window timer with id 0 returns 1,
// because 0 means failure, but it is stored under 0 and KillTimer must be given 0.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC procedure) {
  State& q = Queue();
  if (window != 0 && FindWindowRecord(window) == nullptr) return 0;
  if (window == 0) {
    if (procedure == nullptr) return 0;
    id = q.next_timer_id++;
    if (q.next_timer_id == 0) q.next_timer_id = 0x7F00;
  }
  for (Timer& t : q.timers) {
    if (t.window == window && t.id == id) {
      t.interval = milliseconds;
      t.procedure = procedure;
      t.due = NowMs() + std::max<UINT>(milliseconds, 1);
      return window != 0 ? (id != 0 ? id : 1) : id;
    }
  }
  q.timers.push_back(Timer{window, id, milliseconds, procedure, NowMs() + std::max<UINT>(milliseconds, 1)});
  return window != 0 ? (id != 0 ? id : 1) : id;
}

// Matches window and id together, so a timer without a window is stopped with window 0 and the id
// that SetTimer returned.
BOOL KillTimer(HWND window, UINT id) {
  auto& timers = Queue().timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  // A WM_TIMER already handed out is not taken back; none is queued here.
  return TRUE;
}

// State as of the last input taken from the queue, or of SetAsyncKey. The down bit moves to the
// sign bit, so a held key reads as negative: 0x81 becomes 0x8001.
SHORT GetKeyState(int virtual_key) {
  BYTE k = Queue().keys[virtual_key & 0xFF];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

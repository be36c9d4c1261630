// talvo-keywatch: brings the keys of X applications into the desktop. KEYWATCH.EXE starts it
// when DISPLAY is set; it is a task of the desktop that runs the keyboard hooks on every key
// press and release of the X server's keyboard, read as XInput2 raw events (which arrive
// whoever has the focus or a grab). A key cannot be taken back from X once it has been
// delivered, so the final key of the hot key is grabbed passively in synchronous mode: when it
// comes, the hook decides, and the key is discarded (AsyncKeyboard) or replayed to the
// application (ReplayKeyboard). While a recording runs the whole keyboard is grabbed, so no
// application sees a key. With the client's own terminal (WINDOWID) focused, the keys are the
// client's: its terminal reads them.
//
// It ends, and its grabs with its connection, when its owner (the process that started it)
// ends, when TERMINATEHOTKEY kills it, or when the display goes.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "keywatch/keywatch.h"
#include "keywatch/x_keys.h"
#include "platform/user/event_sources.h"
#include "platform/user/keyboard_hooks.h"
#include "platform/user/user.h"

namespace {

using namespace keywatch;

Display* display = nullptr;
Window root = 0;
Window client_terminal = 0;  // WINDOWID of the client's terminal, 0 for none
pid_t owner = 0;
WORD* area = nullptr;
int xi_opcode = 0;
bool refused = false;  // the last grab was refused (BadAccess)

struct Grab {
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  bool operator==(const Grab&) const = default;
};
Grab grabbed;
bool keyboard_grabbed = false;
bool held[3] = {};  // Shift, Ctrl, Alt, as the raw events report them

constexpr WORD kHeldKeys[3] = {VK_SHIFT, VK_CONTROL, VK_MENU};
constexpr unsigned kHeldMasks[3] = {ShiftMask, ControlMask, Mod1Mask};
// Caps Lock and Num Lock change the modifier state of a key event; each is grabbed as well.
constexpr unsigned kLockVariants[4] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

int OnError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) refused = true;
  return 0;
}
int OnDisplayLost(Display*) {
  std::fprintf(stderr, "talvo-keywatch: the X display has gone\n");
  std::_Exit(0);
}

WORD Word(int field) { return ReadSharedWord(&area[field]); }

WORD VirtualKeyOf(KeyCode keycode) { return VirtualKeyOfKeysym(XkbKeycodeToKeysym(display, keycode, 0, 0)); }

bool ClientTerminalFocused() {
  if (client_terminal == 0) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == client_terminal;
}

// The passive grab the hot key needs now: its final key with its held-down keys.
Grab Wanted() {
  Grab wanted;
  const WORD count = Word(kKeyCount);
  if (Word(kSlots) == 0 || count >= kSlotCount) return wanted;
  for (WORD i = 0; i < count; ++i)
    for (int m = 0; m < 3; ++m)
      if (Word(kSlots + i) == kHeldKeys[m]) wanted.modifiers |= kHeldMasks[m];
  const KeySym keysym = KeysymOfVirtualKey(Word(kSlots + count));
  if (keysym != NoSymbol) wanted.keycode = XKeysymToKeycode(display, keysym);
  return wanted;
}

void Regrab() {
  const Grab wanted = Wanted();
  if (wanted == grabbed) return;
  if (grabbed.keycode != 0)
    for (unsigned lock : kLockVariants) XUngrabKey(display, grabbed.keycode, grabbed.modifiers | lock, root);
  grabbed = wanted;
  WriteSharedWord(&area[kXGrabbedKey], 0);
  if (grabbed.keycode == 0) return;
  refused = false;
  for (unsigned lock : kLockVariants)
    XGrabKey(display, grabbed.keycode, grabbed.modifiers | lock, root, False, GrabModeAsync, GrabModeSync);
  XSync(display, False);
  if (refused)
    std::fprintf(stderr, "talvo-keywatch: another X client holds the hot key; it works in terminals only\n");
  WriteSharedWord(&area[kXGrabbedKey], refused ? kXGrabRefused : grabbed.keycode);
}

void FollowRecording() {
  const bool recording = Word(kRecording) != 0;
  if (recording == keyboard_grabbed) return;
  if (recording) {
    keyboard_grabbed =
        XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!keyboard_grabbed) std::fprintf(stderr, "talvo-keywatch: the X keyboard cannot be grabbed\n");
  } else {
    XUngrabKeyboard(display, CurrentTime);
    keyboard_grabbed = false;
  }
  XSync(display, False);
  WriteSharedWord(&area[kXKeyboard], keyboard_grabbed ? 1 : 0);
}

unsigned HeldMask() {
  unsigned mask = 0;
  for (int m = 0; m < 3; ++m)
    if (held[m]) mask |= kHeldMasks[m];
  return mask;
}

void OnRawKey(const XIRawEvent* raw, bool down) {
  const KeyCode keycode = static_cast<KeyCode>(raw->detail);
  const WORD key = VirtualKeyOf(keycode);
  if (key == 0) return;
  for (int m = 0; m < 3; ++m)
    if (key == kHeldKeys[m]) held[m] = down;
  if (down && keycode == grabbed.keycode && HeldMask() == grabbed.modifiers && Word(kRecording) == 0 &&
      !refused)
    return;  // the passive grab brings this press, and the hook runs on it there
  if (ClientTerminalFocused()) return;
  platform::user::FilterKey(key, 0, down);
  FollowRecording();
}

// The grabbed final key: the hook decides whether the application gets it.
void OnGrabbedPress(const XKeyEvent& event) {
  const WORD key = VirtualKeyOf(static_cast<KeyCode>(event.keycode));
  const bool swallowed = !ClientTerminalFocused() && platform::user::FilterKey(key, 0, true);
  XAllowEvents(display, swallowed ? AsyncKeyboard : ReplayKeyboard, event.time);
  XFlush(display);
}

void HandleX() {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      OnGrabbedPress(event.xkey);
    } else if (event.type == GenericEvent && event.xcookie.extension == xi_opcode &&
               XGetEventData(display, &event.xcookie)) {
      const int type = event.xcookie.evtype;
      if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
        OnRawKey(static_cast<XIRawEvent*>(event.xcookie.data), type == XI_RawKeyPress);
      XFreeEventData(display, &event.xcookie);
    }
  }
}

bool SelectRawKeys() {
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) return false;
  int major = 2, minor = 2;  // from 2.1 raw events come during grabs too
  if (XIQueryVersion(display, &major, &minor) != Success) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  return XISelectEvents(display, root, &mask, 1) == Success;
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, char* command_line, int) {
  owner = static_cast<pid_t>(std::strtol(command_line, nullptr, 10));
  if (owner <= 0 || getppid() != owner) return 1;
  area = reinterpret_cast<WORD*>(GetSharedData(kArea, kAreaSize));
  if (area == nullptr) return 1;
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "talvo-keywatch: cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnDisplayLost);
  root = DefaultRootWindow(display);
  if (const char* id = std::getenv("WINDOWID")) client_terminal = std::strtoul(id, nullptr, 10);
  if (!SelectRawKeys()) {
    std::fprintf(stderr, "talvo-keywatch: the X server has no XInput2\n");
    return 1;
  }
  platform::user::AddEventSource(ConnectionNumber(display), POLLIN, [](short) { HandleX(); });
  // The hot key and the recording flag change in the shared area, which gives no signal:
  // they are looked at after every event and at least every 50 ms.
  while (getppid() == owner) {
    Regrab();
    FollowRecording();
    HandleX();
    platform::user::WaitForEvents(50);
  }
  return 0;
}

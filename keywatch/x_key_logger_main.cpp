// An X application for the hot-key tests: a window that takes the focus, says "ready" on
// standard output and then writes the key symbol of every key press it gets, one a line.
// With the argument "grab" it first holds Ctrl+Alt+T grabbed, as another hot-key program would.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <X11/keysym.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  if (argc > 1 && std::string(argv[1]) == "grab")
    XGrabKey(display, XKeysymToKeycode(display, XK_t), ControlMask | Mod1Mask, DefaultRootWindow(display),
             False, GrabModeAsync, GrabModeAsync);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type != KeyPress) continue;
    const char* name = XKeysymToString(XkbKeycodeToKeysym(display, event.xkey.keycode, 0, 0));
    std::printf("%s\n", name != nullptr ? name : "?");
    std::fflush(stdout);
  }
}

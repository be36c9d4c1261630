// The hot key from a key press to the client's WM_COMMAND 1000, next to a plain cross-task
// PostMessage, in one run. Both are answered by a send from the client back to the bench's
// window, so the difference is what the hook adds: running KEYWATCH.EXE's hook on the press
// and its release, and its PostMessage. The press comes from another task of the desktop
// (the bench's own), or, built with XTest, from the X server under Xvfb, where the client's
// X key source takes it through its grab.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "keywatch/keywatch.h"
#include "keywatch/keywatch_client.h"
#include "platform/headless/driver.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "tests/hook_bench_desktop.h"

#if defined(KEYWATCH_BENCH_X)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace keywatch_client;

HWND client = 0;
WPARAM answered = 0;

LRESULT BenchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReady:
      client = static_cast<HWND>(wparam);
      return 1;
    case kPong:
    case kFired:
      answered = wparam;
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

enum class Press { kNone, kTask, kX };

#if defined(KEYWATCH_BENCH_X)
// Xvfb on a display of its own for one benchmark, with an XTest connection that presses keys.
class XServer {
 public:
  XServer() {
    int number[2];
    if (pipe(number) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(number[0]);
      const std::string fd = std::to_string(number[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(number[1]);
    said_ = number[0];
    std::string text;
    for (char c; text.find('\n') == std::string::npos && read(said_, &c, 1) == 1;) text += c;
    if (text.find('\n') == std::string::npos) return;
    name_ = ":" + text.substr(0, text.find('\n'));
    display_ = XOpenDisplay(name_.c_str());
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (said_ >= 0) close(said_);
  }
  bool up() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }
  void PressF5() {
    const KeyCode f5 = XKeysymToKeycode(display_, XK_F5);
    XTestFakeKeyEvent(display_, f5, True, CurrentTime);
    XTestFakeKeyEvent(display_, f5, False, CurrentTime);
    XFlush(display_);
  }

 private:
  pid_t pid_ = 0;
  int said_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};
#endif

void Run(benchmark::State& state, Press press) {
#if defined(KEYWATCH_BENCH_X)
  std::unique_ptr<XServer> x;  // outlives the stage, so the client task ends before its display
#endif
  HookBenchDesktop stage(KEYWATCH_LIBRARY, "HotKeyBench", BenchProc);
  if (!stage.joined()) {
    state.SkipWithError("cannot join a desktop");
    return;
  }
#if defined(KEYWATCH_BENCH_X)
  if (press == Press::kX) {
    x = std::make_unique<XServer>();
    if (!x->up()) {
      state.SkipWithError("no Xvfb");
      return;
    }
    // The library starts its X key source from beside its own file.
    fs::copy_file(fs::path(KEYWATCH_LIBRARY).parent_path() / "talvo-keywatch", stage.drives().c() / "talvo-keywatch");
  }
#endif
  unsetenv("DISPLAY");  // no X key source, unless the press comes from X
#if defined(KEYWATCH_BENCH_X)
  if (x) setenv("DISPLAY", x->name().c_str(), 1);
#endif
  client = 0;
  answered = 0;
  stage.StartTask("keywatch_client");
  if (platform::headless::RunUntil([] { return client != 0; }, 10000)) {
    SendMessage(client, kSetSlot, 0, VK_F5);
    SendMessage(client, kCall, kSetCount, 0);
    // Under X, once the key source holds F5 grabbed.
    const WORD* area = reinterpret_cast<WORD*>(GetSharedData(keywatch::kArea, keywatch::kAreaSize));
    if (press == Press::kX &&
        !platform::headless::RunUntil([area] { return ReadSharedWord(&area[keywatch::kXGrabbedKey]) != 0; }, 10000))
      state.SkipWithError("the X key source holds no grab");
    WPARAM expected = 0;
    for (auto _ : state) {
      ++expected;
      if (press == Press::kTask) {
        platform::user::DeliverKey(VK_F5, 0, 0, true);
        platform::user::DeliverKey(VK_F5, 0, 0, false);
#if defined(KEYWATCH_BENCH_X)
      } else if (press == Press::kX) {
        x->PressF5();
#endif
      } else {
        PostMessage(client, kPing, expected, 0);
      }
      if (!platform::headless::RunUntil([expected] { return answered == expected; }, 10000)) {
        state.SkipWithError("no answer from the client");
        break;
      }
    }
  } else {
    state.SkipWithError("no client task");
  }
}

void BM_CrossTaskPostMessage(benchmark::State& state) { Run(state, Press::kNone); }
void BM_HotKeyPressToCommand(benchmark::State& state) { Run(state, Press::kTask); }

BENCHMARK(BM_CrossTaskPostMessage)->UseRealTime();
BENCHMARK(BM_HotKeyPressToCommand)->UseRealTime();

#if defined(KEYWATCH_BENCH_X)
void BM_XHotKeyPressToCommand(benchmark::State& state) { Run(state, Press::kX); }
BENCHMARK(BM_XHotKeyPressToCommand)->UseRealTime();
#endif

}  // namespace

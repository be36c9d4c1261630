// Key presses per second through the terminal back end (the input decoder's bytes, the
// terminal's key events, the window manager's queue and a window procedure), with no keyboard
// hook and with the test library's hook installed by another task of the desktop, side by
// side in one run. Argument 0 presses "a", argument 1 Ctrl+Alt+T (six keys for the hooks).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/tui/event_mapping.h"
#include "platform/tui/input_decoder.h"
#include "platform/user/user.h"
#include "tests/hook_bench_desktop.h"
#include "tests/hook_task.h"

namespace {

HWND task_window = 0;
long keys_seen = 0;

LRESULT BenchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == hook_task::kReady) {
    task_window = static_cast<HWND>(wparam);
    return 1;
  }
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    ++keys_seen;
    return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

void HandleAll() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void Run(benchmark::State& state, bool hooked) {
  HookBenchDesktop stage(HOOK_LIBRARY, "HookBench", BenchProc);
  if (!stage.joined()) {
    state.SkipWithError("cannot join a desktop");
    return;
  }
  task_window = 0;
  if (hooked) {
    stage.StartTask("hook_task");
    if (!platform::headless::RunUntil([] { return task_window != 0; }, 10000))
      state.SkipWithError("no hook task");
  }
  const std::string bytes = state.range(0) == 0 ? std::string(100, 'a') : std::string(100 * 2, '\0');
  std::string input = bytes;
  if (state.range(0) == 1)
    for (size_t i = 0; i < 100; ++i) input.replace(2 * i, 2, "\x1b\x14");  // Alt + Ctrl+T
  platform::tui::InputDecoder decoder;
  std::vector<platform::tui::TerminalEvent> events;
  int64_t now = 0;
  keys_seen = 0;
  for (auto _ : state) {
    events.clear();
    decoder.Feed(input, now, events);
    decoder.Expire(now += 1000, events);
    for (const auto& event : events) platform::tui::DeliverTerminalEvent(event);
    HandleAll();
  }
  state.SetItemsProcessed(keys_seen);
  if (keys_seen != static_cast<long>(state.iterations()) * 100) state.SkipWithError("keys were lost");
}

void BM_KeysWithoutHook(benchmark::State& state) { Run(state, false); }
void BM_KeysWithHookOfAnotherTask(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_KeysWithoutHook)->Arg(0)->Arg(1);
BENCHMARK(BM_KeysWithHookOfAnotherTask)->Arg(0)->Arg(1);

}  // namespace

// Scrolling a list box of 30,000 lines by pages, from the key to the bytes sent to the
// terminal: the window manager handles Page Down, the list paints, the screen is composed and
// mapped to terminal cells, and the renderer sends what changed. The baseline, BM_ListFullRepaint,
// does the same with every window and every terminal cell drawn again each frame.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/tui/screen_mapping.h"
#include "platform/tui/terminal_renderer.h"
#include "platform/user/display.h"
#include "platform/user/user.h"

namespace platform::tui {
namespace {

// The terminal display's Present, writing to a file through a real terminal description.
class FileDisplay : public user::DisplayBackend {
 public:
  FileDisplay(int columns, int rows) : columns_(columns), rows_(rows) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    setenv("COLUMNS", std::to_string(columns).c_str(), 1);
    setenv("LINES", std::to_string(rows).c_str(), 1);
    renderer_ = TerminalRenderer::Open("xterm-256color", output_, input_);
  }
  ~FileDisplay() override {
    renderer_.reset();
    std::fclose(output_);
    std::fclose(input_);
  }
  int Columns() override { return columns_; }
  int Rows() override { return rows_; }
  bool MousePresent() override { return true; }
  void Present(const gdi::Surface& screen, const user::DisplayState& state) override {
    MapScreenModel(screen, state, screen_);
    renderer_->Present(screen_);
    std::fflush(output_);
    std::rewind(output_);  // the file never grows
  }
  void Beep(UINT) override {}
  TerminalRenderer* renderer() { return renderer_.get(); }

 private:
  int columns_, rows_;
  FILE* output_ = std::tmpfile();
  FILE* input_ = std::fopen("/dev/null", "r");
  std::unique_ptr<TerminalRenderer> renderer_;
  TerminalScreen screen_;
};

void HandleAll() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void Run(benchmark::State& state, bool full_repaint) {
  int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  FileDisplay display(columns, rows);
  if (display.renderer() == nullptr) {
    state.SkipWithError("no terminal description for xterm-256color");
    return;
  }
  user::SetDisplay(&display);
  HWND main = CreateWindow("STATIC", "Talvo - INBOX", WS_OVERLAPPEDWINDOW, 0, 0, columns * 8, rows * 16, 0, 0,
                           0, nullptr);
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 0, 0,
                           (columns - 2) * 8, (rows - 3) * 16, main, 1, 0, nullptr);
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  for (int i = 0; i < 30000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%02d.%02d.26 %02d:%02d  USER%04d  Subject of message %d", 1 + i % 28,
                  1 + i % 12, i % 24, i % 60, i * 7 % 1000, i);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
  }
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  ShowWindow(main, SW_SHOWNORMAL);
  SetFocus(list);
  SendMessage(list, LB_SETCURSEL, 0, 0);
  HandleAll();
  int64_t pages = 0;
  for (auto _ : state) {
    // Down to the end and back up again, a page at a time.
    bool down = (pages / 100) % 2 == 0;
    ++pages;
    if (full_repaint) {
      InvalidateRect(0, nullptr, TRUE);
      display.renderer()->Invalidate();
    }
    user::DeliverKey(down ? VK_NEXT : VK_PRIOR, 0, 0, true);
    user::DeliverKey(down ? VK_NEXT : VK_PRIOR, 0, 0, false);
    HandleAll();
  }
  state.counters["pages"] = static_cast<double>(pages);
  DestroyWindow(main);
  HandleAll();
  user::SetDisplay(nullptr);
}

void BM_ListScrollByPage(benchmark::State& state) { Run(state, false); }
void BM_ListFullRepaint(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_ListScrollByPage)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFullRepaint)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace platform::tui

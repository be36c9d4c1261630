// Redrawing a mailbox-like screen after its list scrolled by a page: the renderer sends only
// the changed runs. The baseline, BM_FullRepaint, redraws the same frames from scratch each
// time (every cell written, the terminal cleared). Both write to a temporary file through a
// real terminal description; bytes_per_frame counts what a terminal would receive.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tui/terminal_renderer.h"

namespace platform::tui {
namespace {

// A main window with menu bar, a list of messages starting at `top`, a scroll bar and a
// status line.
void DrawMailbox(TerminalScreen& s, int top) {
  int w = s.columns(), h = s.rows();
  s.Fill(0, 0, w, h, Cell{' ', kBlack, kWhite});
  s.Text(0, 0, std::string(static_cast<size_t>(w), ' '), kWhite, kBlue);
  s.Text((w - 12) / 2, 0, "Talvo - INBOX", kWhite, kBlue, kAttrBold);
  s.Text(0, 1, " File  Mail  Names  Options  Help", kBlack, kLightGrey);
  s.Frame(0, 2, w, h - 3, kBlack, kWhite);
  int rows = h - 5;
  for (int i = 0; i < rows; ++i) {
    int n = top + i;
    char line[256];
    std::snprintf(line, sizeof line, " %02d.%02d.26 %02d:%02d  USER%04d  Subject of message %d",
                  1 + n % 28, 1 + n % 12, n % 24, n % 60, n * 7 % 1000, n);
    bool selected = i == 3;
    s.Text(1, 3 + i, line, selected ? kWhite : kBlack, selected ? kBlue : kWhite);
  }
  int thumb = 3 + (top / 10) % rows;
  for (int i = 0; i < rows; ++i) {
    s.Put(w - 2, 3 + i, Cell{i + 3 == thumb ? kGlyphBlock : kGlyphShade, kBlack, kLightGrey,
                             kAttrGlyph});
  }
  s.Text(0, h - 1, " 1234 messages, 12 unread", kBlack, kLightGrey);
}

struct Bench {
  FILE* output = std::tmpfile();
  FILE* input = std::fopen("/dev/null", "r");
  std::unique_ptr<TerminalRenderer> renderer;
  TerminalScreen frames[2];

  Bench(int columns, int rows) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    setenv("COLUMNS", std::to_string(columns).c_str(), 1);
    setenv("LINES", std::to_string(rows).c_str(), 1);
    renderer = TerminalRenderer::Open("xterm-256color", output, input);
    for (int i = 0; i < 2; ++i) {
      frames[i].Resize(columns, rows);
      DrawMailbox(frames[i], 100 + i * (rows - 5));  // the second is one page further
    }
  }
  ~Bench() {
    renderer.reset();
    std::fclose(output);
    std::fclose(input);
  }
  // The bytes written since the last call; the file is rewound so that it never grows.
  size_t TakeBytes() {
    off_t end = lseek(fileno(output), 0, SEEK_CUR);
    lseek(fileno(output), 0, SEEK_SET);
    return end > 0 ? static_cast<size_t>(end) : 0;
  }
};

void Run(benchmark::State& state, bool full_repaint) {
  Bench bench(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!bench.renderer) {
    state.SkipWithError("no terminal description for xterm-256color");
    return;
  }
  bench.renderer->Present(bench.frames[0]);
  bench.TakeBytes();
  size_t bytes = 0, cells = 0;
  int64_t frame = 0;
  for (auto _ : state) {
    const TerminalScreen& next = bench.frames[++frame % 2];
    if (full_repaint) bench.renderer->Invalidate();
    bench.renderer->Present(next);
    for (const CellRun& run : bench.renderer->last_runs()) cells += static_cast<size_t>(run.length);
    bytes += bench.TakeBytes();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frame);
  state.counters["cells_per_frame"] = static_cast<double>(cells) / static_cast<double>(frame);
}

void BM_ScrollByPage(benchmark::State& state) { Run(state, false); }
void BM_FullRepaint(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_ScrollByPage)->Args({80, 25})->Args({200, 60});
BENCHMARK(BM_FullRepaint)->Args({80, 25})->Args({200, 60});

}  // namespace
}  // namespace platform::tui

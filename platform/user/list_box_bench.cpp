// Filling list boxes as the mailbox list (insertion before a last blank line) and the names
// lists (sorted additions) do, and deleting every other line from the top down as the mailbox
// list's deletion does, next to the same work on a plain vector of strings (for the deletion:
// keeping every other string in a new vector, which is linear).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace {

// Multiplying by 7919, a prime, and taking the remainder scatters the names without repeats as
// long as count is not a multiple of 7919: for 1000 the numbers run 0, 919, 838 and so on, each
// below 1000 once. The product has to fit an int, which holds for counts up to about 271,000.
std::vector<std::string> Lines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "NAME%07d", (i * 7919) % count);
    lines.push_back(text);
  }
  return lines;
}

void BaselineVectorSortedInsert(benchmark::State& state) {
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> list;
    // The binary search keeps the comparisons few, but the insertion still shifts all strings
    // behind the spot, so a whole fill is quadratic in moves.
    for (const std::string& line : lines) list.insert(std::upper_bound(list.begin(), list.end(), line), line);
    benchmark::DoNotOptimize(list.data());
  }
}

void ListBoxSortedAdd(benchmark::State& state) {
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  HWND parent = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 640, 400, 0, 0, 0, nullptr);
  for (auto _ : state) {
    // A new list box per iteration means that its creation and destruction are timed along with
    // the additions.
    HWND list = CreateWindow("LISTBOX", "", WS_CHILD | LBS_SORT, 0, 0, 600, 300, parent, 1, 0, nullptr);
    for (const std::string& line : lines) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    DestroyWindow(list);
  }
  DestroyWindow(parent);
}

void ListBoxInsertBeforeLast(benchmark::State& state) {
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  HWND parent = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 640, 400, 0, 0, 0, nullptr);
  for (auto _ : state) {
    HWND list = CreateWindow("LISTBOX", "", WS_CHILD | LBS_MULTIPLESEL, 0, 0, 600, 300, parent, 1, 0, nullptr);
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(" "));
    // The blank line starts at index 0 and moves down by one with each insertion, so after k names
    // it sits at k, which is where the next name has to go.
    WPARAM at = 0;
    for (const std::string& line : lines)
      SendMessage(list, LB_INSERTSTRING, at++, reinterpret_cast<LPARAM>(line.c_str()));
    DestroyWindow(list);
  }
  DestroyWindow(parent);
}

void BaselineVectorKeepEveryOther(benchmark::State& state) {
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> kept;
    for (size_t i = 1; i < lines.size(); i += 2) kept.push_back(lines[i]);
    benchmark::DoNotOptimize(kept.data());
  }
}

void ListBoxDeleteEveryOther(benchmark::State& state) {
  std::vector<std::string> lines = Lines(static_cast<int>(state.range(0)));
  HWND parent = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 640, 400, 0, 0, 0, nullptr);
  HWND list = CreateWindow("LISTBOX", "", WS_CHILD | LBS_MULTIPLESEL, 0, 0, 600, 300, parent, 1, 0, nullptr);
  for (auto _ : state) {
    // Deleting uses up the content, so the list is refilled for each iteration with the clock
    // stopped.
    state.PauseTiming();
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    state.ResumeTiming();
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    for (WPARAM line = 0; line < lines.size() / 2; ++line) SendMessage(list, LB_DELETESTRING, line, 0);
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
  }
  DestroyWindow(list);
  DestroyWindow(parent);
}

BENCHMARK(BaselineVectorSortedInsert)->Arg(1000)->Arg(10000);
BENCHMARK(ListBoxSortedAdd)->Arg(1000)->Arg(10000);
BENCHMARK(ListBoxInsertBeforeLast)->Arg(1000)->Arg(10000);
BENCHMARK(BaselineVectorKeepEveryOther)->Arg(1000)->Arg(10000)->Arg(32000);
BENCHMARK(ListBoxDeleteEveryOther)->Arg(1000)->Arg(10000)->Arg(32000);

}  // namespace

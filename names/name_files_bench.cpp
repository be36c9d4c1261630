// Loading an address book of 1,000 and of 8,184 entries (the most a table holds), each with a
// route, side by side with a baseline that only reads the same file's lines with the buffered
// line reader. Each run reports both times, their ratio and the time per entry; the growth
// benchmark loads both sizes in one run and prints the per-entry ratio of the large file to
// the small one (1.0 is linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/line_reader.h"
#include "files/file_services.h"
#include "names/name_files.h"
#include "platform/dos/scratch_drives.h"
#include "shell/errors.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string BookPath(int entries) { return "C:\\BOOK" + std::to_string(entries) + ".NMT"; }

void WriteBook(const platform::dos::ScratchDrives& scratch, int entries) {
  std::ofstream out(scratch.c() / ("BOOK" + std::to_string(entries) + ".NMT"), std::ios::binary);
  out << "[THEIR]\r\n";
  for (int i = 0; i < entries; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "U%06d;HUB:RELAY:U%06d\r\n", i, i);
    out << line;
  }
}

// Seconds to read every line of the file.
double ReadLines(const std::string& path) {
  const auto start = Clock::now();
  const int file = FsOpen(path.c_str(), 32);
  OpenLineReader();
  char line[kNameFileLineLimit + 1];
  int lines = 0;
  while (ReadLine(file, line, sizeof line) > 0) ++lines;
  CloseLineReader();
  FsClose(file);
  benchmark::DoNotOptimize(lines);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to load the file into the emptied personal address book (emptying a full table is
// not part of the load's time); negative when the load failed.
double Load(const std::string& path) {
  FreeNameTable(PersonalAddressBook);
  const auto start = Clock::now();
  const int result = LoadNameFileFrom(PersonalAddressBook, path.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result == 0 && name_tables[PersonalAddressBook].count > 0 ? seconds : -1;
}

void BM_LoadNameFileVsReadLines(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  platform::dos::ScratchDrives scratch;
  WriteBook(scratch, entries);
  const std::string path = BookPath(entries);
  double load = 0;
  double lines = 0;
  for (auto _ : state) {
    const double once = Load(path);
    if (once < 0) {
      state.SkipWithError("load failed");
      break;
    }
    load += once;
    state.PauseTiming();
    lines += ReadLines(path);
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load / runs * 1e3;
  state.counters["lines_ms"] = lines / runs * 1e3;
  state.counters["ratio"] = lines > 0 ? load / lines : 0;
  state.counters["us_per_entry"] = load / runs / entries * 1e6;
  FreeNameTable(PersonalAddressBook);
}
BENCHMARK(BM_LoadNameFileVsReadLines)->Arg(1000)->Arg(kMaxNameEntries)->Unit(benchmark::kMillisecond);

void BM_LoadNameFileGrowth(benchmark::State& state) {
  platform::dos::ScratchDrives scratch;
  WriteBook(scratch, 1000);
  WriteBook(scratch, kMaxNameEntries);
  double small = 0;
  double large = 0;
  for (auto _ : state) {
    const double once_small = Load(BookPath(1000));
    const double once_large = Load(BookPath(kMaxNameEntries));
    if (once_small < 0 || once_large < 0) {
      state.SkipWithError("load failed");
      break;
    }
    small += once_small;
    large += once_large;
  }
  state.counters["per_entry_ratio"] = small > 0 ? (large / kMaxNameEntries) / (small / 1000) : 0;
  FreeNameTable(PersonalAddressBook);
}
BENCHMARK(BM_LoadNameFileGrowth)->Unit(benchmark::kMillisecond);

}  // namespace

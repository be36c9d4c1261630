// Loading an address book of 8,184 entries (the most a table holds), each with a route,
// next to a baseline that only reads the same file's lines with the buffered line reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config/line_reader.h"
#include "files/file_services.h"
#include "names/name_files.h"
#include "platform/dos/scratch_drives.h"
#include "shell/errors.h"

namespace {

constexpr const char* kPath = "C:\\BIG.NMT";

void WriteBook(const platform::dos::ScratchDrives& scratch) {
  std::ofstream out(scratch.c() / "BIG.NMT", std::ios::binary);
  out << "[THEIR]\r\n";
  for (int i = 0; i < kMaxNameEntries; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "U%06d;HUB:RELAY:U%06d\r\n", i, i);
    out << line;
  }
}

void BM_ReadLinesBaseline(benchmark::State& state) {
  platform::dos::ScratchDrives scratch;
  WriteBook(scratch);
  for (auto _ : state) {
    const int file = FsOpen(kPath, 32);
    OpenLineReader();
    char line[kNameFileLineLimit + 1];
    int lines = 0;
    while (ReadLine(file, line, sizeof line) > 0) ++lines;
    CloseLineReader();
    FsClose(file);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadLinesBaseline)->Unit(benchmark::kMillisecond);

void BM_LoadNameFile8184(benchmark::State& state) {
  platform::dos::ScratchDrives scratch;
  WriteBook(scratch);
  for (auto _ : state) {
    if (LoadNameFileFrom(PersonalAddressBook, kPath) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(name_tables[PersonalAddressBook].count);
  }
  state.counters["entries"] = name_tables[PersonalAddressBook].count;
  FreeNameTable(PersonalAddressBook);
}
BENCHMARK(BM_LoadNameFile8184)->Unit(benchmark::kMillisecond);

}  // namespace

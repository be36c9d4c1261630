// The line reader reads in chunks and seeks back over what lies past the line. Baseline: the
// same lines read one byte per DOS read, as the line format is defined.
#include <benchmark/benchmark.h>

#include <string>

#include "files/dos_files.h"
#include "files/line_io.h"
#include "platform/dos/scratch_drives.h"

namespace {

// A file of 2,000 lines of 78 characters and CR LF.
int OpenLinesFile(const platform::dos::ScratchDrives& scratch) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += std::string(78, static_cast<char>('A' + i % 26)) + "\r\n";
  scratch.MakeFile("LINES.TXT", bytes);
  return DosOpen("C:\\LINES.TXT", 32);
}

int ReadLineByteByByte(int handle, char* buffer, int count) {
  int stored = 0;
  bool any = false;
  char c;
  for (;;) {
    int got = DosRead(handle, &c, 1);
    if (got <= 0) break;
    any = true;
    if (c == '\r') {
      DosRead(handle, &c, 1);
      break;
    }
    if (c == 26) break;
    if (stored < count - 1) buffer[stored++] = c;
  }
  buffer[stored] = '\0';
  return any ? stored : FERR_END_OF_FILE;
}

template <int (*Reader)(int, char*, int)>
void ReadAllLines(benchmark::State& state) {
  platform::dos::ScratchDrives scratch;
  const int handle = OpenLinesFile(scratch);
  char line[128];
  for (auto _ : state) {
    DosSeek(handle, 0, 0);
    int lines = 0;
    while (Reader(handle, line, sizeof line) != FERR_END_OF_FILE) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
  DosClose(handle);
}

void BM_BaselineByteByByte(benchmark::State& state) { ReadAllLines<ReadLineByteByByte>(state); }
void BM_DosReadLine(benchmark::State& state) { ReadAllLines<DosReadLine>(state); }

BENCHMARK(BM_BaselineByteByByte);
BENCHMARK(BM_DosReadLine);

}  // namespace

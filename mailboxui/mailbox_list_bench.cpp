// Opening a mailbox in the client, headless: from the command to the first painted page of
// the list (fill, show, paint), at several sizes, next to its baseline in the same run:
// reading the same MAILBOX.IDX in one call. `ratio` is the open's time over the baseline's;
// `per_line_ns` stays flat across sizes when the fill is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mailbox/mailbox_store.h"
#include "mailboxui/list_bench.h"
#include "mailboxui/mailbox_list.h"
#include "platform/headless/driver.h"

namespace {

namespace hl = platform::headless;
using list_bench::TimeOf;

std::string OwnerOf(DWORD count) { return "LIST" + std::to_string(count); }

// MAILBOX.IDX with `count` live entries; its host path.
std::string WriteIndex(DWORD count) {
  return list_bench::WriteIndex(OwnerOf(count), count, [](DWORD n, IndexRecord* record) {
    std::snprintf(record->from_name, sizeof record->from_name, "SENDER%u", n % 50);
    std::snprintf(record->subject, sizeof record->subject, "Report %u", n);
    record->date = MakeMailDate(2026, 1 + n % 12, 1 + n % 28);
    record->time = MakeMailTime(n % 24, n % 60);
    record->is_new = n % 3 == 0;
  });
}

void BM_OpenMailboxList(benchmark::State& state) {
  list_bench::MakeMainWindow();
  const DWORD count = static_cast<DWORD>(state.range(0));
  const std::string host = WriteIndex(count);
  std::vector<char> buffer(IndexEntryOffset(count));
  auto read_in_one_call = [&] {
    list_bench::ReadInOneCall(host, &buffer);
    benchmark::DoNotOptimize(buffer.data());
  };
  auto open_and_paint = [&] {
    std::snprintf(current_mailbox_name, kMailboxNameSize, "%s", OwnerOf(count).c_str());
    FillMailboxList();
    ShowMailboxList();
    RefreshMailboxMenu();
    hl::RunUntilIdle();  // the first page painted
  };
  double opening = 0;
  double baseline = 0;
  int lines = 0;
  for (auto _ : state) {
    baseline += TimeOf(read_in_one_call);
    const double took = TimeOf(open_and_paint);
    opening += took;
    state.SetIterationTime(took);
    state.PauseTiming();
    lines = ListLineCount();
    CloseCurrentMailbox();
    state.ResumeTiming();
  }
  state.counters["lines"] = lines;
  state.counters["baseline_us"] = 1e6 * baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = opening / baseline;
  state.counters["per_line_ns"] = 1e9 * opening / static_cast<double>(state.iterations()) / count;
}
BENCHMARK(BM_OpenMailboxList)->Arg(1000)->Arg(8000)->Arg(32767)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

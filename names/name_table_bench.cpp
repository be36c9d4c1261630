// Filling a name table to its 8,184-entry limit with 7-character names (so that the pool
// fits), in file order (sorted, the common case of a name file) and shuffled, next to a
// baseline that sorts the same names with std::set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "names/name_table.h"

namespace {

std::vector<std::string> MakeNames(bool shuffled) {
  std::vector<std::string> names;
  for (int i = 0; i < kMaxNameEntries; ++i) {
    char name[kNameSize];
    snprintf(name, sizeof name, "U%06d", i);
    names.emplace_back(name);
  }
  if (shuffled) std::shuffle(names.begin(), names.end(), std::mt19937(7));
  return names;
}

void FillTable(benchmark::State& state, bool shuffled) {
  const std::vector<std::string> names = MakeNames(shuffled);
  for (auto _ : state) {
    for (const std::string& name : names) {
      NameRecord record = FreshNameRecord(PersonalAddressBook);
      snprintf(record.name, sizeof record.name, "%s", name.c_str());
      if (AddName(&record, PersonalAddressBook) != 0) {
        state.SkipWithError("insertion failed");
        break;
      }
    }
    state.PauseTiming();
    FreeNameTable(PersonalAddressBook);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMaxNameEntries);
}

void BM_Insert8184Sorted(benchmark::State& state) { FillTable(state, false); }
void BM_Insert8184Shuffled(benchmark::State& state) { FillTable(state, true); }

void BM_Baseline_StdSet8184Shuffled(benchmark::State& state) {
  const std::vector<std::string> names = MakeNames(true);
  for (auto _ : state) {
    std::set<std::string> table(names.begin(), names.end());
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * kMaxNameEntries);
}

BENCHMARK(BM_Baseline_StdSet8184Shuffled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert8184Sorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert8184Shuffled)->Unit(benchmark::kMillisecond);

}  // namespace

// Expanding a To text that names one mailing list of 8,184 members into compressed route
// strings: as 8,184 first hops ("*BIG") and below one hop ("HUB:*BIG"), next to a baseline
// that only sorts the same names and joins them into one text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "compose/delivery_log.h"
#include "compose/route_parser.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "names/name_table.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

std::vector<std::string> MemberNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kMaxNameEntries; ++i) {
    char name[kNameSize];
    std::snprintf(name, sizeof name, "M%06d", i);  // 7 characters, so the pool holds them all
    names.emplace_back(name);
  }
  return names;
}

void MakeBigList() {
  static bool made = false;
  if (made) return;
  made = true;
  InitDeliveryLog();
  NameRecord list = FreshNameRecord(PersonalLists);
  std::snprintf(list.name, sizeof list.name, "*BIG");
  for (const std::string& name : MemberNames()) {
    NameRecord member = FreshNameRecord(PersonalLists);
    std::snprintf(member.name, sizeof member.name, "%s", name.c_str());
    AddRecordMember(&list, &member);
  }
  AddName(&list, PersonalLists);
}

void Expand(benchmark::State& state, const char* to, size_t expected_strings, WORD compress = 1) {
  MakeBigList();
  compress_routes = compress;
  for (auto _ : state) {
    HGLOBAL field = AllocBlock(static_cast<DWORD>(std::strlen(to) + 1));
    std::memcpy(LockBlock(field), to, std::strlen(to) + 1);
    UnlockBlock(field);
    BeginRouteTree();
    ResetRouteParser();
    if (AddRecipientText(field, LIST_TO) != 0) state.SkipWithError("expansion failed");
    SettleListBits();
    std::vector<char> buffer(RoutePoolSize() + kRouteStringSlack);
    size_t strings = 0;
    RewindRouteStrings();
    while (NextRouteString(buffer.data(), buffer.size(), LIST_TO) == 1) ++strings;
    if (strings != expected_strings) state.SkipWithError("wrong number of route strings");
    EndRouteTree();
    FreeBlock(&field);
  }
  state.SetItemsProcessed(state.iterations() * kMaxNameEntries);
}

void BM_ExpandListAsFirstHops(benchmark::State& state) { Expand(state, "*BIG", kMaxNameEntries); }
void BM_ExpandListBelowOneHop(benchmark::State& state) { Expand(state, "HUB:*BIG", 1); }
// Without compression: one string per member, each found without walking the used-up ones.
void BM_ExpandListBelowOneHopUncompressed(benchmark::State& state) {
  Expand(state, "HUB:*BIG", kMaxNameEntries, 0);
}

void BM_Baseline_SortAndJoin8184(benchmark::State& state) {
  const std::vector<std::string> names = MemberNames();
  for (auto _ : state) {
    std::set<std::string> sorted(names.begin(), names.end());
    std::string joined = "HUB:(";
    for (const std::string& name : sorted) joined += name + ",";
    benchmark::DoNotOptimize(joined);
  }
  state.SetItemsProcessed(state.iterations() * kMaxNameEntries);
}

BENCHMARK(BM_Baseline_SortAndJoin8184)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandListAsFirstHops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandListBelowOneHop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandListBelowOneHopUncompressed)->Unit(benchmark::kMillisecond);

}  // namespace

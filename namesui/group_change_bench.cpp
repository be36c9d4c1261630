// Opening "GROUPCHANGE" with N names in each of the four tables it lists (8,184 is the most a
// table holds), next to filling an unsorted list box with the same 4 N names in the same run.
// Each run reports both times and their ratio: the dialog's cost beyond the plain filling is
// its sorted list and the lookups of the list being edited.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "names/name_table.h"
#include "namesui/group_change.h"
#include "namesui/names_dialogs.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr NameKind kListed[] = {PersonalAddressBook, PublicAddressBook, PersonalLists, PublicLists};

// N names in each table, in an order that is not the sorted one; the names the tables hold.
std::vector<std::string> FillTables(int count) {
  std::vector<std::string> names;
  for (NameKind kind : kListed) {
    FreeNameTable(kind);
    for (int i = 0; i < count; ++i) {
      NameRecord record = FreshNameRecord(kind);
      std::snprintf(record.name, sizeof record.name, "%sN%d%06d", IsListKind(kind) ? "*" : "", kind,
                    (i * 7919) % count);
      AddName(&record, kind);
      names.emplace_back(record.name);
    }
  }
  return names;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_OpenGroupChangeVsFillUnsortedList(benchmark::State& state) {
  platform::headless::Install();
  instance = 1;
  platform::RegisterResources(instance, TalvoResources());
  const std::vector<std::string> names = FillTables(static_cast<int>(state.range(0)));
  std::snprintf(current_name, sizeof current_name, "%s", names[2 * state.range(0)].c_str());  // a list
  HWND parent = CreateWindow("STATIC", "", WS_POPUP, 0, 0, 640, 400, 0, 0, 0, nullptr);
  double dialog_seconds = 0, list_seconds = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    HWND dialog = CreateDialog(instance, "GROUPCHANGE", parent, DLGGROUPCHANGE);
    DestroyWindow(dialog);
    dialog_seconds += Seconds(start);

    start = Clock::now();
    HWND list = CreateWindow("LISTBOX", "", WS_CHILD, 0, 0, 600, 300, parent, 1, 0, nullptr);
    for (const std::string& name : names) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    DestroyWindow(list);
    list_seconds += Seconds(start);
  }
  DestroyWindow(parent);
  for (NameKind kind : kListed) FreeNameTable(kind);
  state.counters["dialog_ms"] = 1000 * dialog_seconds / static_cast<double>(state.iterations());
  state.counters["unsorted_fill_ms"] = 1000 * list_seconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = dialog_seconds / list_seconds;
}

BENCHMARK(BM_OpenGroupChangeVsFillUnsortedList)->Arg(1000)->Arg(8184)->Unit(benchmark::kMillisecond);

}  // namespace

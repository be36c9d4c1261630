// Searching and deleting in the client, headless, at several sizes, each next to its baseline
// in the same run.
//
// BM_SearchOk: OK in the search dialog on a mailbox of `count` messages, up to the filled and
// painted list, for criteria that match a tenth (a subject text and a date range) and for
// criteria that select everything; the baseline reads the same MAILBOX.IDX in one call.
// BM_DeleteSelected: deleting `count` selected lines (every other line of a mailbox of twice
// as many, every message with its file); the baseline is the same `count` DeleteMessage calls
// alone on the same mailbox.
// `ratio` is the client's time over the baseline's; `per_line_ns` stays flat across sizes when
// the work is linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/delete_messages.h"
#include "mailboxui/list_bench.h"
#include "mailboxui/mailbox_list.h"
#include "mailboxui/search_dialog.h"
#include "platform/headless/driver.h"
#include "shell/message_filter.h"
#include "shell/modeless_dialogs.h"

namespace {

namespace hl = platform::headless;
using list_bench::TimeOf;

// One message in five has LUNCH in its subject and every other one is of 2026: those of both
// are a tenth (n % 10 == 5).
void FillSearched(DWORD n, IndexRecord* record) {
  std::snprintf(record->from_name, sizeof record->from_name, "SENDER%u", n % 50);
  std::snprintf(record->subject, sizeof record->subject, n % 5 == 0 ? "Re: lunch %u" : "Report %u", n);
  record->date = MakeMailDate(n % 2 == 1 ? 2026 : 2025, 1 + n % 12, 1 + n % 28);
  record->time = MakeMailTime(n % 24, n % 60);
  record->is_new = n % 3 == 0;
}

void FillDeleted(DWORD n, IndexRecord* record) {
  std::snprintf(record->from_name, sizeof record->from_name, "SENDER%u", n % 50);
  std::snprintf(record->subject, sizeof record->subject, "Message %u", n);
  record->date = MakeMailDate(2026, 12, 24);
  record->time = MakeMailTime(9, 30);
}

// The main window (perhaps made by another benchmark) with the search dialog installed.
void MakeWindows() {
  static bool made = false;
  if (made) return;
  made = true;
  list_bench::MakeMainWindow();
  InitMessageFilter(filter_registry, kFilterSlots);
  InstallSearchDialog();
  warn_delete = FALSE;
}

void Show(const std::string& owner) {
  std::snprintf(current_mailbox_name, kMailboxNameSize, "%s", owner.c_str());
  FillMailboxList();
  ShowMailboxList();
  hl::RunUntilIdle();
}

void BM_SearchOk(benchmark::State& state) {
  MakeWindows();
  const DWORD count = static_cast<DWORD>(state.range(0));
  const bool tenth = state.range(1) != 0;
  const std::string owner = "FIND" + std::to_string(count);
  const std::string host = list_bench::WriteIndex(owner, count, FillSearched);
  std::vector<char> buffer(IndexEntryOffset(count));
  double searching = 0;
  double baseline = 0;
  int lines = 0;
  for (auto _ : state) {
    list_criteria = AllMessages();
    Show(owner);
    OpenModelessDialog(kSearchDialogIndex);
    hl::RunUntilIdle();
    const HWND dialog = modeless_dialogs[kSearchDialogIndex].window;
    SetDlgItemText(dialog, IDC_SEARCH_SUBJECT, tenth ? "lunch" : "");
    SetDlgItemText(dialog, IDC_SEARCH_START, tenth ? "1-1-26" : "");
    SetDlgItemText(dialog, IDC_SEARCH_END, tenth ? "12-31-26" : "");
    baseline += TimeOf([&] {
      list_bench::ReadInOneCall(host, &buffer);
      benchmark::DoNotOptimize(buffer.data());
    });
    const double took = TimeOf([&] {
      SendMessage(dialog, WM_COMMAND, IDOK, MAKELPARAM(GetDlgItem(dialog, IDOK), BN_CLICKED));
      hl::RunUntilIdle();  // the list painted
    });
    searching += took;
    state.SetIterationTime(took);
    lines = ListLineCount();
  }
  CloseCurrentMailbox();
  if (lines != static_cast<int>(tenth ? (count + 5) / 10 : count)) state.SkipWithError("the search found the wrong lines");
  state.counters["lines"] = lines;
  state.counters["baseline_us"] = 1e6 * baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = searching / baseline;
  state.counters["per_line_ns"] = 1e9 * searching / static_cast<double>(state.iterations()) / count;
}
BENCHMARK(BM_SearchOk)
    ->ArgNames({"messages", "tenth"})
    ->ArgsProduct({{1000, 8000, 32767}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DeleteSelected(benchmark::State& state) {
  MakeWindows();
  const DWORD count = static_cast<DWORD>(state.range(0));
  const std::string owner = "GONE" + std::to_string(count);
  double deleting = 0;
  double baseline = 0;
  int left = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(list_bench::MailboxFolder(owner));
    list_bench::WriteIndex(owner, 2 * count, FillDeleted, true);
    list_criteria = AllMessages();
    Show(owner);
    // Newest first: the even lines show the odd entries.
    for (DWORD line = 0; line < 2 * count; line += 2) SendMessage(mail_list_box, LB_SETSEL, TRUE, line);
    const double took = TimeOf([] {
      DeleteSelectedMessages();
      hl::RunUntilIdle();  // the list painted
    });
    deleting += took;
    state.SetIterationTime(took);
    left = ListLineCount();
    CloseCurrentMailbox();
    std::filesystem::remove_all(list_bench::MailboxFolder(owner));
    list_bench::WriteIndex(owner, 2 * count, FillDeleted, true);
    MailboxSlot* slot = OpenMailbox(owner.c_str(), mailbox_directory, false);
    baseline += TimeOf([&] {
      for (DWORD entry = 1; entry < 2 * count; entry += 2) DeleteMessage(slot, static_cast<int16_t>(entry));
    });
    MailboxClose(slot, false);
  }
  if (left != static_cast<int>(count)) state.SkipWithError("the deletion left the wrong lines");
  state.counters["selected"] = count;
  state.counters["baseline_ms"] = 1e3 * baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = deleting / baseline;
  state.counters["per_line_ns"] = 1e9 * deleting / static_cast<double>(state.iterations()) / count;
}
BENCHMARK(BM_DeleteSelected)->Arg(1000)->Arg(4000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

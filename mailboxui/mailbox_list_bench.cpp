// Opening a mailbox in the client, headless: from the command to the first painted page of
// the list (fill, show, paint), at several sizes, next to its baseline in the same run:
// reading the same MAILBOX.IDX in one call. `ratio` is the open's time over the baseline's;
// `per_line_ns` stays flat across sizes when the fill is linear.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/mailbox_list.h"
#include "platform/dos/drives.h"
#include "platform/headless/driver.h"
#include "resources/talvo_resources.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;

// Drive M: on a folder of its own, removed at exit.
const std::filesystem::path& Root() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-list-XXXXXX").string();
    std::filesystem::path made = mkdtemp(pattern.data());
    setenv("TALVO_DRIVE_M", made.c_str(), 1);
    platform::dos::ReloadDriveSettings();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
    return made;
  }();
  return root;
}

std::string OwnerOf(DWORD count) { return "LIST" + std::to_string(count); }

// MAILBOX.IDX with `count` live entries, written straight to the file; its host path.
std::string WriteIndex(DWORD count) {
  const std::string owner = OwnerOf(count);
  const std::filesystem::path directory = Root() / (owner.substr(0, 7) + "0");
  std::filesystem::create_directories(directory);
  std::vector<BYTE> bytes(IndexEntryOffset(count), 0);
  IndexHeader header = NewIndexHeader(owner.c_str());
  header.count = count;
  EncodeIndexHeader(header, bytes.data());
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    NextMessageFileName(name);
    IndexEntry entry{};
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n % 50);
    std::snprintf(entry.record.subject, sizeof entry.record.subject, "Report %u", n);
    entry.record.date = MakeMailDate(2026, 1 + n % 12, 1 + n % 28);
    entry.record.time = MakeMailTime(n % 24, n % 60);
    entry.record.is_new = n % 3 == 0;
    EncodeIndexEntry(entry, bytes.data() + IndexEntryOffset(n));
  }
  const std::string host = (directory / "MAILBOX.IDX").string();
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return host;
}

template <typename Work>
double TimeOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The main window with the program's menu and its list box, made once.
void MakeMainWindow() {
  if (main_window != 0) return;
  hl::Install();
  instance = 1;
  platform::RegisterResources(instance, TalvoResources());
  main_window = CreateWindow("STATIC", "Corvel Talvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, 0,
                             LoadMenu(instance, "Mail"), instance, nullptr);
  mail_list_box = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL, 5,
                               10, 5, 10, main_window, 3000, instance, nullptr);
  ShowWindow(mail_list_box, SW_HIDE);
  RECT client;
  GetClientRect(main_window, &client);
  ResizeMailboxList(client.right, client.bottom);
  std::strcpy(mailbox_directory, "M:\\");
  Root();
}

void BM_OpenMailboxList(benchmark::State& state) {
  MakeMainWindow();
  const DWORD count = static_cast<DWORD>(state.range(0));
  const std::string host = WriteIndex(count);
  std::vector<char> buffer(IndexEntryOffset(count));
  auto read_in_one_call = [&] {
    const int file = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(file, buffer.data(), buffer.size()));
    close(file);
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

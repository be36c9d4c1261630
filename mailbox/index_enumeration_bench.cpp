// Enumerating a mailbox index through the store, newest first, at several sizes, each next to
// its baseline: reading the same MAILBOX.IDX in one call. The counter `ratio` is the
// enumeration's time over the baseline's, measured side by side in one run; `floor` is the
// share of the enumeration spent decoding and testing entries already in memory, which no
// file access can go below.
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

#include "mailbox/mailbox_store.h"
#include "mailbox/scratch_drive_bench.h"
#include "platform/dos/drives.h"

namespace {

// Drive M: on a folder of its own, so these benchmarks share no drive with the others of this
// program.
const std::filesystem::path& Root() { return scratch_drive::Root("talvo-enum"); }

constexpr char kMailboxPath[] = "M:\\";

std::string OwnerOf(DWORD count) { return "ENUM" + std::to_string(count); }

// MAILBOX.IDX of a mailbox with `count` entries, written straight to the file; its host path.
std::string WriteIndex(DWORD count, std::vector<BYTE>* bytes) {
  const std::string owner = OwnerOf(count);
  const std::filesystem::path directory = Root() / (owner.substr(0, 7) + "0");
  std::filesystem::create_directories(directory);
  bytes->assign(IndexEntryOffset(count), 0);
  IndexHeader header = NewIndexHeader(owner.c_str());
  header.count = count;
  EncodeIndexHeader(header, bytes->data());
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    NextMessageFileName(name);
    IndexEntry entry{};
    entry.deleted = n % 7 == 3 ? 1 : 0;
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n % 50);
    std::snprintf(entry.record.subject, sizeof entry.record.subject, n % 10 == 0 ? "Lunch %u" : "Report %u", n);
    entry.record.date = MakeMailDate(1991, 1 + n % 12, 1 + n % 28);
    entry.record.is_new = n % 3 == 0;
    EncodeIndexEntry(entry, bytes->data() + IndexEntryOffset(n));
  }
  const std::string host = (directory / "MAILBOX.IDX").string();
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return host;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename Work>
double TimeOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(start);
}

SearchCriteria LunchOf1991ThatIsNew() {
  SearchCriteria criteria = AllMessages();
  std::strcpy(criteria.subject, "LUNCH");
  criteria.start_date = MakeMailDate(1991, 3, 1);
  criteria.end_date = MakeMailDate(1991, 12, 31);
  criteria.new_only = 1;
  return criteria;
}

int EnumerateOnce(DWORD count, const SearchCriteria& criteria) {
  MailboxSlot* slot = OpenMailbox(OwnerOf(count).c_str(), kMailboxPath, false);
  if (slot == nullptr) return -1;
  IndexRecord record{};
  int listed = 0;
  for (int n = FirstMessage(slot, criteria, &record); n >= 0; n = NextMessage(slot, criteria, &record)) ++listed;
  MailboxClose(slot, false);
  return listed;
}

void Enumerate(benchmark::State& state, const SearchCriteria& criteria) {
  const DWORD count = static_cast<DWORD>(state.range(0));
  std::vector<BYTE> bytes;
  const std::string host = WriteIndex(count, &bytes);
  std::vector<char> buffer(bytes.size());
  auto read_in_one_call = [&] {
    const int file = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(file, buffer.data(), buffer.size()));
    close(file);
  };
  // Decoding and testing every entry from memory, as the enumeration does after reading it.
  auto decode_in_memory = [&] {
    for (DWORD n = count; n-- > 0;) {
      IndexEntry entry = DecodeIndexEntry(bytes.data() + IndexEntryOffset(n));
      benchmark::DoNotOptimize(entry.deleted == 0 && MatchesCriteria(&entry.record, criteria));
    }
  };
  int listed = 0;
  double enumerating = 0;
  double baseline = 0;
  double decoding = 0;
  for (auto _ : state) {
    // Each round times all three, so they meet the same load.
    baseline += TimeOf(read_in_one_call);
    decoding += TimeOf(decode_in_memory);
    const double took = TimeOf([&] { listed = EnumerateOnce(count, criteria); });
    enumerating += took;
    state.SetIterationTime(took);
  }
  state.counters["listed"] = listed;
  state.counters["baseline_us"] = 1e6 * baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = enumerating / baseline;
  state.counters["floor"] = decoding / baseline;
}

void BM_EnumerateIndex(benchmark::State& state) { Enumerate(state, AllMessages()); }
BENCHMARK(BM_EnumerateIndex)->Arg(1000)->Arg(8192)->Arg(32767)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EnumerateIndexWithCriteria(benchmark::State& state) { Enumerate(state, LunchOf1991ThatIsNew()); }
BENCHMARK(BM_EnumerateIndexWithCriteria)->Arg(1000)->Arg(8192)->Arg(32767)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

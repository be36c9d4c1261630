// The mailbox store and the channels at size: enumerating 32,767 entries newest first (with
// and without criteria), adding 10,000 messages, compacting after every second one was
// deleted, and copying a 100 MB attachment into a message file. Each stands next to a
// baseline of the same bytes moved by the plainest means: reading the index in one go,
// creating as many empty files, copying the index, and `cp` of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "mailbox/mailbox_store.h"
#include "platform/dos/scratch_drives.h"

namespace {

constexpr DWORD kLargeMailbox = 32767;
constexpr int kAdded = 10000;
constexpr size_t kAttachmentSize = 100u * 1024u * 1024u;
constexpr char kPath[] = "C:\\MAIL\\";

platform::dos::ScratchDrives& Drives() {
  static platform::dos::ScratchDrives drives;
  std::filesystem::create_directories(drives.c() / "MAIL");
  return drives;
}

std::string IndexHost(const char* stem) { return (Drives().c() / "MAIL" / stem / "MAILBOX.IDX").string(); }

// Writes MAILBOX.IDX of `owner` with `count` entries straight to the file; every second one
// marked deleted when asked.
void WriteIndex(const char* owner, DWORD count, bool every_second_deleted) {
  const std::string directory = (Drives().c() / "MAIL" / (std::string(owner) + "0")).string();
  std::filesystem::create_directories(directory);
  std::vector<BYTE> bytes(IndexEntryOffset(count));
  IndexHeader header = NewIndexHeader(owner);
  header.count = count;
  EncodeIndexHeader(header, bytes.data());
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    NextMessageFileName(name);
    IndexEntry entry{};
    entry.deleted = every_second_deleted && n % 2 == 1 ? 1 : 0;
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n % 50);
    std::snprintf(entry.record.subject, sizeof entry.record.subject, n % 10 == 0 ? "Lunch %u" : "Report %u", n);
    entry.record.date = MakeMailDate(1991, 1 + n % 12, 1 + n % 28);
    entry.record.is_new = n % 3 == 0;
    EncodeIndexEntry(entry, bytes.data() + IndexEntryOffset(n));
  }
  std::ofstream(directory + "/MAILBOX.IDX", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_ReadIndexBaseline(benchmark::State& state) {
  WriteIndex("LARGE", kLargeMailbox, false);
  std::vector<char> buffer(IndexEntryOffset(kLargeMailbox));
  for (auto _ : state) {
    const int file = open(IndexHost("LARGE0").c_str(), O_RDONLY);
    benchmark::DoNotOptimize(read(file, buffer.data(), buffer.size()));
    close(file);
  }
}
BENCHMARK(BM_ReadIndexBaseline)->Unit(benchmark::kMillisecond);

void Enumerate(benchmark::State& state, const SearchCriteria& criteria) {
  WriteIndex("LARGE", kLargeMailbox, false);
  int listed = 0;
  for (auto _ : state) {
    MailboxSlot* slot = OpenMailbox("LARGE", kPath, false);
    IndexRecord record{};
    listed = 0;
    for (int n = FirstMessage(slot, criteria, &record); n >= 0; n = NextMessage(slot, criteria, &record)) ++listed;
    MailboxClose(slot, false);
  }
  state.counters["listed"] = listed;
}

void BM_EnumerateEverything(benchmark::State& state) { Enumerate(state, AllMessages()); }
BENCHMARK(BM_EnumerateEverything)->Unit(benchmark::kMillisecond);

void BM_EnumerateLunchOf1991ThatIsNew(benchmark::State& state) {
  SearchCriteria criteria = AllMessages();
  std::strcpy(criteria.subject, "LUNCH");
  criteria.start_date = MakeMailDate(1991, 3, 1);
  criteria.end_date = MakeMailDate(1991, 12, 31);
  criteria.new_only = 1;
  Enumerate(state, criteria);
}
BENCHMARK(BM_EnumerateLunchOf1991ThatIsNew)->Unit(benchmark::kMillisecond);

void BM_CreateFilesBaseline(benchmark::State& state) {
  const std::filesystem::path directory = Drives().c() / "PLAIN";
  for (auto _ : state) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    for (int i = 0; i < kAdded; ++i) {
      const int file = open((directory / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      benchmark::DoNotOptimize(write(file, "body", 4));
      close(file);
    }
  }
}
BENCHMARK(BM_CreateFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddTenThousandMessages(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(Drives().c() / "MAIL" / "ADDED0");
    state.ResumeTiming();
    MailboxSlot* slot = OpenMailbox("ADDED", kPath, true);
    IndexRecord record{};
    std::strcpy(record.from_name, "SENDER");
    for (int i = 0; i < kAdded; ++i) {
      AddMessage(slot);
      WriteMessageBytes(slot, "body", 4);
      WriteIndexRecord(slot, record);
      CloseMessageFile(slot);
    }
    MailboxClose(slot, false);
  }
}
BENCHMARK(BM_AddTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyIndexBaseline(benchmark::State& state) {
  WriteIndex("HALVED", kLargeMailbox, true);
  const std::string from = IndexHost("HALVED0");
  const std::string to = from + ".copy";
  for (auto _ : state) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}
BENCHMARK(BM_CopyIndexBaseline)->Unit(benchmark::kMillisecond);

void BM_CompactAfterDeletingEverySecond(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    WriteIndex("HALVED", kLargeMailbox, true);
    state.ResumeTiming();
    MailboxSlot* slot = OpenMailbox("HALVED", kPath, false);
    CompactMailbox(slot);
    MailboxClose(slot, false);
  }
}
BENCHMARK(BM_CompactAfterDeletingEverySecond)->Unit(benchmark::kMillisecond);

const std::string& AttachmentHost() {
  static const std::string path = [] {
    const std::string host = (Drives().c() / "BIG.DAT").string();
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 1);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    for (size_t written = 0; written < kAttachmentSize; written += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return host;
  }();
  return path;
}

void BM_CpBaseline(benchmark::State& state) {
  const std::string command = "cp " + AttachmentHost() + " " + (Drives().c() / "CP.DAT").string();
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAttachmentSize));
}
BENCHMARK(BM_CpBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyAttachmentIntoAMessage(benchmark::State& state) {
  AttachmentHost();
  for (auto _ : state) {
    MailboxSlot* slot = OpenMailbox("COPIES", kPath, true);
    AddMessage(slot);
    const TransferChannel file = ChannelOpen(CHANNEL_FILE, "C:\\BIG.DAT", kChannelReadOnly, nullptr);
    benchmark::DoNotOptimize(ChannelCopy(file, TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)},
                                         static_cast<DWORD>(kAttachmentSize), 0, 0));
    ChannelClose(file);
    DeleteMessage(slot, static_cast<int16_t>(slot->current_index));
    MailboxClose(slot, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAttachmentSize));
}
BENCHMARK(BM_CopyAttachmentIntoAMessage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

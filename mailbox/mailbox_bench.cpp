// The mailbox store and the channels at size: enumerating 32,767 entries newest first (with
// and without criteria), adding 10,000 messages, compacting after every second one was
// deleted, and copying a 100 MB attachment into a message file. Each stands next to a
// baseline of the same bytes moved by the plainest means: reading the index in one go,
// creating as many empty files, copying the index, and `cp` of the same file. An attachment's
// way at 1 MB and 100 MB: written into a stream, stored into a mailbox as incoming mail is, and
// extracted to a file again, each next to `cp` of a file of the size, with the process's peak
// memory, which stays that of the 1 MB run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "cipher/cipher.h"
#include "mailbox/attachment_extract.h"
#include "mailbox/attachment_scan.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_stream.h"
#include "mailbox/message_writer.h"
#include "shell/block_memory.h"
#include "platform/dos/scratch_drives.h"

namespace {

// The largest signed 16-bit value; message indexes are passed to the store as int16_t, so a larger
// mailbox would have entries whose index does not fit.
constexpr DWORD kLargeMailbox = 32767;
constexpr int kAdded = 10000;
constexpr size_t kAttachmentSize = 100u * 1024u * 1024u;
constexpr char kPath[] = "C:\\MAIL\\";

// One set of drives, made at the first call, serves all the benchmarks, so files left by one are
// still there for the next. Each benchmark therefore writes or clears what it depends on.
platform::dos::ScratchDrives& Drives() {
  static platform::dos::ScratchDrives drives;
  std::filesystem::create_directories(drives.c() / "MAIL");
  return drives;
}

// Takes the directory name, not the owner: the mailbox opened as LARGE is found here as LARGE0.
std::string IndexHost(const char* stem) { return (Drives().c() / "MAIL" / stem / "MAILBOX.IDX").string(); }

// Writes MAILBOX.IDX of `owner` with `count` entries straight to the file; every second one
// marked deleted when asked.
void WriteIndex(const char* owner, DWORD count, bool every_second_deleted) {
  const std::string directory = (Drives().c() / "MAIL" / (std::string(owner) + "0")).string();
  std::filesystem::create_directories(directory);
  // The offset of the entry after the last one is also the length of the whole file.
  std::vector<BYTE> bytes(IndexEntryOffset(count));
  IndexHeader header = NewIndexHeader(owner);
  header.count = count;
  EncodeIndexHeader(header, bytes.data());
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    // The name is advanced before it is used, so the first entry gets the successor of AAAAAAAA.
    // No message file is made for any of these names; the index alone is written.
    NextMessageFileName(name);
    IndexEntry entry{};
    // Odd positions are marked: of 32,767 entries 16,383 are deleted and 16,384 stay.
    entry.deleted = every_second_deleted && n % 2 == 1 ? 1 : 0;
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n % 50);
    std::snprintf(entry.record.subject, sizeof entry.record.subject, n % 10 == 0 ? "Lunch %u" : "Report %u", n);
    // Days run from 1 to 28, so each is valid in whichever month it is paired with.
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
  // Opening and closing the file are timed too, as opening and closing the mailbox are in
  // Enumerate.
  for (auto _ : state) {
    const int file = open(IndexHost("LARGE0").c_str(), O_RDONLY);
    benchmark::DoNotOptimize(read(file, buffer.data(), buffer.size()));
    close(file);
  }
}
BENCHMARK(BM_ReadIndexBaseline)->Unit(benchmark::kMillisecond);

// Times whole passes, from opening the mailbox to closing it, while the index is written once
// before the clock starts. NextMessage goes on from the slot's position, so both calls must get
// the same criteria; a negative index ends the pass.
void Enumerate(benchmark::State& state, const SearchCriteria& criteria) {
  WriteIndex("LARGE", kLargeMailbox, false);
  int listed = 0;
  for (auto _ : state) {
    MailboxSlot* slot = OpenMailbox("LARGE", kPath, false);
    IndexRecord record{};
    // Reset in each pass, so the counter shows the entries of one pass and not a sum that grows
    // with the iterations.
    listed = 0;
    for (int n = FirstMessage(slot, criteria, &record); n >= 0; n = NextMessage(slot, criteria, &record)) ++listed;
    MailboxClose(slot, false);
  }
  state.counters["listed"] = listed;
}

void BM_EnumerateEverything(benchmark::State& state) { Enumerate(state, AllMessages()); }
BENCHMARK(BM_EnumerateEverything)->Unit(benchmark::kMillisecond);

// In the entries WriteIndex makes, Lunch falls on multiples of 10 and the new flag on multiples of
// 3, so both meet on multiples of 30. Those have month 1 or 7 in turn, and the start date drops
// January: 546 entries, from n = 30 in steps of 60, meet all the conditions. Changing the patterns
// in WriteIndex changes this number.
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
      // The same four bytes that BM_AddTenThousandMessages puts in each message, so the two differ
      // by the store's own work.
      benchmark::DoNotOptimize(write(file, "body", 4));
      close(file);
    }
  }
}
// A fixed count replaces the library's own choice of iterations, since a single pass already
// creates 10,000 files.
BENCHMARK(BM_CreateFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddTenThousandMessages(benchmark::State& state) {
  for (auto _ : state) {
    // The last pass's mailbox is removed with the clock stopped; otherwise each pass would add to
    // a mailbox already holding 10,000 messages.
    state.PauseTiming();
    std::filesystem::remove_all(Drives().c() / "MAIL" / "ADDED0");
    state.ResumeTiming();
    MailboxSlot* slot = OpenMailbox("ADDED", kPath, true);
    IndexRecord record{};
    std::strcpy(record.from_name, "SENDER");
    for (int i = 0; i < kAdded; ++i) {
      // AddMessage makes the new message the slot's current one. The calls after it name no
      // message and act on that one, so they must follow it and come before the next AddMessage.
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
  // Without overwrite_existing the second pass would throw, because the copy is already there.
  for (auto _ : state) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}
BENCHMARK(BM_CopyIndexBaseline)->Unit(benchmark::kMillisecond);

// Compaction uses up its input, so the index is written afresh, untimed, before each pass. As
// WriteIndex makes no message files, the time does not include removing real ones.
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

// The lambda runs at the first call and writes the file once; later calls just return the path.
// The stream is closed as the lambda returns, so the file is complete before its path is used.
const std::string& AttachmentHost() {
  static const std::string path = [] {
    const std::string host = (Drives().c() / "BIG.DAT").string();
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 1);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    // Writes whole chunks, which fits because the size is exactly 100 of them; a size that is not
    // a multiple of 1 MB would be overshot.
    for (size_t written = 0; written < kAttachmentSize; written += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return host;
  }();
  return path;
}

void BM_CpBaseline(benchmark::State& state) {
  const std::string command = "cp " + AttachmentHost() + " " + (Drives().c() / "CP.DAT").string();
  // Each pass also pays for starting a shell and the cp process, which matters little at 100 MB
  // but more for small files.
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAttachmentSize));
}
BENCHMARK(BM_CpBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyAttachmentIntoAMessage(benchmark::State& state) {
  // Called for its effect: the file must exist, and its making stay untimed, before the loop opens
  // it by its DOS name.
  AttachmentHost();
  for (auto _ : state) {
    MailboxSlot* slot = OpenMailbox("COPIES", kPath, true);
    AddMessage(slot);
    const TransferChannel file = ChannelOpen(CHANNEL_FILE, "C:\\BIG.DAT", kChannelReadOnly, nullptr);
    benchmark::DoNotOptimize(ChannelCopy(file, TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)},
                                         static_cast<DWORD>(kAttachmentSize), 0, 0));
    ChannelClose(file);
    // Deleted inside the timed pass, so the 100 MB messages are not left as live mail for the next
    // pass to add to.
    DeleteMessage(slot, static_cast<int16_t>(slot->current_index));
    MailboxClose(slot, true);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAttachmentSize));
}
BENCHMARK(BM_CopyAttachmentIntoAMessage)->Unit(benchmark::kMillisecond)->Iterations(3);

// A file of `size` bytes on C:, made once; its DOS name.
std::string SourceFile(size_t size) {
  // Named by whole megabytes, so 100 MB gives SRC100M.DAT. BM_CpOfTheAttachment builds the same
  // name for the host path, and the two must stay in step. Two sizes within one megabyte share a
  // name, which is why the size of an existing file is checked too.
  const std::string name = "SRC" + std::to_string(size >> 20) + "M.DAT";
  const auto host = Drives().c() / name;
  if (!std::filesystem::exists(host) || std::filesystem::file_size(host) != size) {
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 17 + 3);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    for (size_t written = 0; written < size; written += chunk.size())
      out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - written)));
  }
  return "C:\\" + name;
}

void PeakMemory(benchmark::State& state) {
  // Linux gives ru_maxrss in kilobytes, hence the division. It is the highest value since the
  // process began, so it includes earlier benchmarks, and RUSAGE_SELF leaves out child processes
  // such as cp.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Leg 1: the record with the attachment written as a stream, as delivery writes it.
int WriteStream(size_t size) {
  MessageRecord record;
  InitMessageRecord(&record);
  std::strcpy(record.to_name, "BOB");
  std::strcpy(record.from_name, "ANN");
  // Must agree with the number of entries in the block allocated next.
  record.attachment_count = 1;
  record.attachments = AllocBlock(sizeof(AttachmentEntry));
  auto* entry = static_cast<AttachmentEntry*>(LockBlock(record.attachments));
  // ExtractStored looks the attachment up by this name, while the path below says where its bytes
  // are read from.
  std::strcpy(entry->name, "SRC.DAT");
  std::snprintf(entry->path, sizeof entry->path, "%s", SourceFile(size).c_str());
  UnlockBlock(record.attachments);
  // The cipher state is shared and not local, so it is set up anew for each stream before anything
  // is written.
  PrepareCipher(0, "", &writing_cipher);
  const int handle = DosCreate("C:\\STREAM.MSG", 0);
  const int result = WriteMessageStreamRecords(TransferChannel{CHANNEL_FILE, static_cast<WORD>(handle)}, &record, 0, 0);
  DosClose(handle);
  // Released after the write, which still needs the attachment list held in the record's block.
  ReleaseMessageRecord(&record);
  return result;
}

// Leg 2: the stream stored into BOB's mailbox as incoming mail stores it.
int StoreStream() {
  // With a fresh mailbox the stored message has index 0, which is where ExtractStored looks for
  // it.
  std::filesystem::remove_all(Drives().c() / "MAIL" / "BOB0");
  MailboxSlot* slot = OpenMailbox("BOB", kPath, true);
  AddMessage(slot);
  const TransferChannel stream = ChannelOpen(CHANNEL_FILE, "C:\\STREAM.MSG", kChannelReadOnly, nullptr);
  MessageRecord record;
  InitMessageRecord(&record);
  // Fills in the record while copying, so the index record can be made from it only afterwards,
  // and the record released after that.
  const int result = CopyMessageStream(&record, stream, TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)});
  ChannelClose(stream);
  IndexRecord index{};
  MakeIndexRecord(record, &index);
  WriteIndexRecord(slot, index);
  ReleaseMessageRecord(&record);
  MailboxClose(slot, false);
  return result;
}

// Leg 3: the stored file extracted again.
int ExtractStored() {
  MailboxSlot* slot = OpenMailbox("BOB", kPath, false);
  StoredItem item;
  int result = FindStoredItem(slot, 0, ExtractKey{}, "SRC.DAT", false, &item);
  // Gets no message index or position, so it relies on where FindStoredItem left the slot, and is
  // skipped when nothing was found.
  if (result == 0) result = ExtractFileAttachment(slot, "C:\\OUT.DAT", item.size, item.time, item.date, 0);
  MailboxClose(slot, false);
  return result;
}

void BM_AttachmentWrittenIntoAStream(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  // Makes the source file before the clock starts; the calls inside WriteStream then find it and
  // just check its size.
  SourceFile(size);
  for (auto _ : state) benchmark::DoNotOptimize(WriteStream(size));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  PeakMemory(state);
}
BENCHMARK(BM_AttachmentWrittenIntoAStream)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttachmentStoredAsIncomingMail(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  // Leaves a stream of this size in STREAM.MSG, so the benchmark does not depend on the one before
  // and can be run alone.
  WriteStream(size);
  for (auto _ : state) benchmark::DoNotOptimize(StoreStream());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  PeakMemory(state);
}
// The arguments are megabytes. The small size must come first, since the peak memory never falls
// and a 100 MB run before it would hide its figure.
BENCHMARK(BM_AttachmentStoredAsIncomingMail)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttachmentExtracted(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  WriteStream(size);
  // Stored once, untimed; extraction leaves the mailbox in place, so every pass reads the same
  // message.
  StoreStream();
  for (auto _ : state) benchmark::DoNotOptimize(ExtractStored());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  PeakMemory(state);
}
BENCHMARK(BM_AttachmentExtracted)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline of the three: `cp` of a file of the size.
void BM_CpOfTheAttachment(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  SourceFile(size);
  const std::string host = (Drives().c() / ("SRC" + std::to_string(size >> 20) + "M.DAT")).string();
  const std::string command = "cp " + host + " " + (Drives().c() / "CP.DAT").string();
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  PeakMemory(state);
}
BENCHMARK(BM_CpOfTheAttachment)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

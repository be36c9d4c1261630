// A 100 MB message sent through a Dispatcher channel in 16 KB writes, as the client's copy
// loop sends it, next to the baseline of copying the same bytes as a file with cp(1) run as
// a child process. The channel also flushes the message to the disk before it counts as
// delivered, which cp does not.
//
// Receiving: the time per message a client receives from a spool holding 1,000, 8,192 and
// 32,767 waiting messages, and the ratio of the largest to the smallest (1 when a receipt
// costs the same whatever the spool holds).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "transport/test_support.h"

extern char** environ;

namespace {

using namespace transport_test;

constexpr size_t kMessageBytes = 100u * 1024u * 1024u;
constexpr size_t kWriteBytes = 16384;

struct Fixture {
  TempDir temp;
  std::string dir;
  Bytes stream;
  std::string source_file;

  Fixture() {
    dir = temp.path() + "/po";
    transport::PostOffice office;
    transport::PostOffice::Create(dir, "BENCHPO");
    office.Open(dir);
    office.AddUser("CAROL", "");
    stream = MakeStream("CAROL", "CAROL", kMessageBytes);
    source_file = temp.path() + "/message.msg";
    std::ofstream(source_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  void EmptySpool() {
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/spool/CAROL")) {
      std::filesystem::remove(entry.path());
    }
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_SendThroughChannel(benchmark::State& state) {
  Fixture& fixture = Shared();
  DispatcherCore core(fixture.dir, DispatcherOptions{});
  FakeClient client(&core, 0x100);
  if (client.Register() != 0 || client.Login("CAROL", "") != 0) {
    state.SkipWithError("no login");
    return;
  }
  for (auto _ : state) {
    if (client.Deliver("CAROL", fixture.stream, kWriteBytes) != 0) state.SkipWithError("delivery failed");
    state.PauseTiming();
    fixture.EmptySpool();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.stream.size()));
}

void BM_CopyWithCp(benchmark::State& state) {
  Fixture& fixture = Shared();
  std::string target = fixture.temp.path() + "/copy.msg";
  for (auto _ : state) {
    const char* argv[] = {"cp", fixture.source_file.c_str(), target.c_str(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
    }
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.stream.size()));
}

// Fills CAROL's spool with `count` small waiting messages, named as the spool names them.
void FillSpool(const std::string& spool, size_t count) {
  std::filesystem::remove_all(spool);
  std::filesystem::create_directories(spool);
  Bytes stream = MakeStream("ANN", "CAROL", 200);
  for (size_t i = 0; i < count; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "%016llx-%016llx.msg", 0x1000000000000000ull + i, 0xabcdef00ull + i);
    int fd = ::open((spool + "/" + id).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) std::abort();
    ::close(fd);
  }
  // The files' creation reaches the disk now, not in the first receipt's flush.
  int dir = ::open(spool.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::syncfs(dir) != 0) std::abort();
  ::close(dir);
}

// A post office in memory (/dev/shm when there is one): a receipt flushes the spool's
// directory, and on a shared disk that flush costs whatever the other users of the disk make
// it cost, which would hide how a receipt's own work grows with the spool.
struct MemoryPostOffice {
  std::string root;
  std::string dir;
  MemoryPostOffice() {
    char pattern[] = "/dev/shm/talvo-bench-XXXXXX";
    char fallback[] = "/tmp/talvo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) made = ::mkdtemp(fallback);
    if (made == nullptr) std::abort();
    root = made;
    dir = root + "/po";
    transport::PostOffice office;
    if (transport::PostOffice::Create(dir, "BENCHPO") != 0 || office.Open(dir) != 0 ||
        office.AddUser("CAROL", "") != 0)
      std::abort();
  }
  ~MemoryPostOffice() { std::filesystem::remove_all(root); }
};

// Seconds per message for receiving `receipts` messages out of `waiting`.
double SecondsPerReceipt(const std::string& dir, size_t waiting, size_t receipts) {
  FillSpool(dir + "/spool/CAROL", waiting);
  DispatcherCore core(dir, DispatcherOptions{});
  FakeClient client(&core, 0x100);
  if (client.Register() != 0 || client.Login("CAROL", "") != 0) std::abort();
  auto start = std::chrono::steady_clock::now();
  Bytes stream;
  for (size_t i = 0; i < receipts; ++i) {
    if (client.Fetch("CAROL", &stream) != 0) std::abort();
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(receipts);
}

void BM_ReceiveFromAGrowingSpool(benchmark::State& state) {
  MemoryPostOffice office;
  constexpr size_t kReceipts = 500;
  constexpr int kRounds = 3;  // the best of three, against the machine's other work
  const size_t sizes[] = {1000, 8192, 32767};
  double per_message[3] = {1e9, 1e9, 1e9};
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < 3; ++i)
        per_message[i] = std::min(per_message[i], SecondsPerReceipt(office.dir, sizes[i], kReceipts));
    }
  }
  for (size_t i = 0; i < 3; ++i) state.counters["us_at_" + std::to_string(sizes[i])] = per_message[i] * 1e6;
  state.counters["ratio_32767_to_1000"] = per_message[2] / per_message[0];
}

BENCHMARK(BM_ReceiveFromAGrowingSpool)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SendThroughChannel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

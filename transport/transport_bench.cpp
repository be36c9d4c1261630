// A 100 MB message sent through a Dispatcher channel in 16 KB writes, as the client's copy
// loop sends it, next to the baseline of copying the same bytes as a file with cp(1) run as
// a child process. The channel also flushes the message to the disk before it counts as
// delivered, which cp does not.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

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

BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SendThroughChannel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

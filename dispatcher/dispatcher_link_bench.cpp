// An attachment sent through the running Dispatcher by this process as the mail client sends
// it (the file read in 16384-byte pieces, each a DCMD_WRITE through the link and the desktop,
// the channel closed once the Dispatcher has flushed the message), next to its baselines run
// in turn in the same iteration: cp(1) of the same file, and cp followed by an fsync of the
// copy (the Dispatcher flushes the message to the disk, cp does not). The counters give the
// times and the speed as a fraction of cp's (goal: at least 0.25).
//
// The files go under $TALVO_BENCH_DIR (default /tmp); on a tmpfs such as /dev/shm the disk is
// out of the picture and the figures show the round trips alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatcher/link_processes_test.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPiece = 16384;

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  return posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) == 0 &&
         waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The post office, the desktop, this process as a client and the running Dispatcher, once.
struct Setup {
  link_testing::DispatcherStage stage;
  bool ready = false;

  Setup() {
    const char* base = std::getenv("TALVO_BENCH_DIR");
    ready = stage.Prepare({}, base != nullptr && base[0] != '\0' ? base : "/tmp") && stage.Start();
  }
  ~Setup() { stage.End(); }
  void EmptySpool() {
    for (const auto& entry : std::filesystem::directory_iterator(stage.office() + "/spool/CAROL")) {
      std::filesystem::remove(entry.path());
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Sends the file through a channel as the client's copy loop does; 0 when the Dispatcher
// has stored it.
int SendFile(const std::string& path) {
  uint8_t descriptor[block::kDescriptorSize] = {};
  if (DispatcherLookup("CAROL", descriptor) != 0) return -1;
  int channel = DispatcherOpenChannel(descriptor, "CAROL", CHANNEL_SEND);
  if (channel <= 0) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  static uint8_t piece[kPiece];
  int result = 0;
  for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) {
    result = DispatcherWrite(static_cast<WORD>(channel), piece, static_cast<WORD>(got));
    if (result != got) break;
  }
  close(fd);
  int closed = DispatcherCloseChannel(static_cast<WORD>(channel));
  return result > 0 ? closed : -1;
}

bool CopyAndSync(const std::string& from, const std::string& to) {
  if (!Run({"cp", from, to})) return false;
  int fd = open(to.c_str(), O_WRONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced;
}

void BM_AttachmentThroughTheDispatcherAgainstCp(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.ready) {
    state.SkipWithError("the Dispatcher did not start");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string source = setup.stage.folder() + "/attachment", copy = setup.stage.folder() + "/copy";
  {
    link_testing::Bytes stream = link_testing::CarolStream(size);
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  Clock::duration sent{}, copied{}, copied_synced{};
  for (auto _ : state) {
    auto start = Clock::now();
    if (SendFile(source) != 0) {
      state.SkipWithError("the send failed");
      break;
    }
    auto after_send = Clock::now();
    bool ok = Run({"cp", source, copy});
    auto after_copy = Clock::now();
    std::filesystem::remove(copy);
    auto before_synced = Clock::now();
    ok = ok && CopyAndSync(source, copy);
    auto after_synced = Clock::now();
    if (!ok) {
      state.SkipWithError("cp failed");
      break;
    }
    sent += after_send - start;
    copied += after_copy - after_send;
    copied_synced += after_synced - before_synced;
    state.PauseTiming();
    std::filesystem::remove(copy);
    setup.EmptySpool();
    state.ResumeTiming();
  }
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["dispatcher_ms"] = ms(sent);
  state.counters["cp_ms"] = ms(copied);
  state.counters["cp_fsync_ms"] = ms(copied_synced);
  state.counters["of_cp"] = ms(copied) / ms(sent);
  state.counters["of_cp_fsync"] = ms(copied_synced) / ms(sent);
  std::filesystem::remove(source);
}
BENCHMARK(BM_AttachmentThroughTheDispatcherAgainstCp)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

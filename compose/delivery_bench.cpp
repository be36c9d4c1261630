// 1,000 messages delivered by this process, as the client delivers them (route tree, first-hop
// check, one stream through a Dispatcher channel each), to another user of the post office,
// next to the durable floor run in the same iteration: the same 1,000 streams each written to
// a file, fsynced and renamed into place (and the folder fsynced), which is what the
// Dispatcher must do at least to keep a message. The counters give both times and the ratio.
//
// The files go under $TALVO_BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/delivery.h"
#include "compose/delivery_log.h"
#include "compose/outgoing_message.h"
#include "dispatcher/link_processes_test.h"
#include "dispatcher/transfer_channel.h"
#include "platform/kernel/host_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 1000;

struct Setup {
  link_testing::DispatcherStage stage;
  bool ready = false;

  Setup() {
    const char* base = std::getenv("TALVO_BENCH_DIR");
    if (!stage.Prepare({"DAVE"}, base != nullptr && base[0] != '\0' ? base : "/tmp")) return;
    InstallDispatcherChannelIo(DispatcherRead, DispatcherWrite);
    ready = stage.Start() && InitDeliveryLog() == 0;
  }
  ~Setup() { stage.End(); }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_DeliveryToAnotherUserAgainstTheDurableFloor(benchmark::State& state) {
  Setup& setup = Shared();
  if (!setup.ready) {
    state.SkipWithError("the Dispatcher did not start");
    return;
  }
  const std::string body(static_cast<size_t>(state.range(0)), 'x');
  const std::string floor_dir = setup.stage.folder() + "/floor";
  fs::create_directories(floor_dir);
  Clock::duration delivered{}, floor{};
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
      MessageRecord record;
      InitMessageRecord(&record);
      std::snprintf(record.from_name, sizeof record.from_name, "%s", "CAROL");
      std::snprintf(record.subject, sizeof record.subject, "Message %d", i);  // each stream its own
      SetMessageBody(&record, body.data(), body.size());
      SetRecordText(&record.to_list, "DAVE");
      const int result = DeliverMessage(&record);
      ReleaseMessageRecord(&record);
      if (result != 0 || LowestSeverity() < SEVERITY_PROGRESS) {
        state.SkipWithError("a delivery failed");
        return;
      }
      ClearDeliveryLog();
    }
    auto after_delivery = Clock::now();
    state.PauseTiming();
    std::vector<std::string> streams;
    for (const fs::path& file : setup.stage.Spooled("DAVE")) {
      const link_testing::Bytes raw = link_testing::ReadBytes(file);
      streams.emplace_back(raw.begin(), raw.end());
    }
    state.ResumeTiming();
    auto before_floor = Clock::now();
    for (size_t i = 0; i < streams.size(); ++i) {
      if (!platform::host::ReplaceFileAtomically(floor_dir + "/" + std::to_string(i) + ".msg", streams[i], 0600)) {
        state.SkipWithError("the floor's write failed");
        return;
      }
    }
    auto after_floor = Clock::now();
    delivered += after_delivery - start;
    floor += after_floor - before_floor;
    state.PauseTiming();
    if (streams.size() != static_cast<size_t>(kMessages)) {
      state.SkipWithError("not every message was stored");
      return;
    }
    for (const fs::path& file : setup.stage.Spooled("DAVE")) fs::remove(file);
    fs::remove_all(floor_dir);
    fs::create_directories(floor_dir);
    state.ResumeTiming();
  }
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["delivery_ms"] = ms(delivered);
  state.counters["floor_ms"] = ms(floor);
  state.counters["of_floor"] = ms(floor) / ms(delivered);
}
BENCHMARK(BM_DeliveryToAnotherUserAgainstTheDurableFloor)
    ->Arg(1024)
    ->Arg(65536)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

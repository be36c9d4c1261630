// Cross-task sends of the desktop, each next to a plain Unix-socket ping-pong that moves the
// same bytes between two processes (the baseline).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/message_table.h"
#include "platform/desktop/test_tasks.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/protocol_rules.h"

namespace platform::desktop {
namespace {

using testing::Channel;
using testing::ChildTask;
using testing::TempDesktop;

constexpr size_t kDispatcherBlock = 178;
constexpr size_t kLargeBlock = 16 * 1024;

// A task that answers the Dispatcher's commands at once.
std::unique_ptr<ChildTask> StartServer(const TempDesktop& temp, HWND* window) {
  auto child = std::make_unique<ChildTask>([&](Channel& channel) {
    alarm(0);  // a benchmark may run longer than the tests' watchdog
    std::unique_ptr<Desktop> desktop;
    RegisterDispatcherMessageRules();
    if (Desktop::Join(temp.options(), &desktop) != DESKTOP_OK) return 1;
    desktop->SetDeliveryHandler([](const Delivery& delivery) -> LRESULT {
      auto* block = reinterpret_cast<uint8_t*>(delivery.lparam);
      if (delivery.wparam == 0x1007) return static_cast<LRESULT>(GlobalSize(bytes::GetU16(block + 2)));
      return 0;
    });
    channel.Put(desktop->AllocateWindow(true));
    while (!channel.Ready()) desktop->WaitAndProcess(50);
    return 0;
  });
  uint32_t handle = 0;
  child->channel().Get(&handle);
  *window = static_cast<HWND>(handle);
  return child;
}

void BM_DesktopSendDispatcherBlock(benchmark::State& state) {
  TempDesktop temp;
  HWND server = 0;
  auto child = StartServer(temp, &server);
  std::unique_ptr<Desktop> desktop;
  RegisterDispatcherMessageRules();
  Desktop::Join(temp.options(), &desktop);
  uint8_t block[kDispatcherBlock] = {};
  bytes::PutText(block + 152, 24, "ALICE");
  for (auto _ : state) {
    LRESULT result = 0;
    if (desktop->SendRemote(server, DISPATCHER_MESSAGE, 0x100D, reinterpret_cast<LPARAM>(block), &result) != 0) {
      state.SkipWithError("send failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  child->channel().Put(0);
  child->Wait();
}
BENCHMARK(BM_DesktopSendDispatcherBlock)->UseRealTime();

void BM_DesktopWrite16KBlocks(benchmark::State& state) {
  TempDesktop temp;
  HWND server = 0;
  auto child = StartServer(temp, &server);
  std::unique_ptr<Desktop> desktop;
  RegisterDispatcherMessageRules();
  Desktop::Join(temp.options(), &desktop);
  HGLOBAL data = GlobalAlloc(GHND, kLargeBlock);
  std::memset(GlobalLock(data), 0x5A, kLargeBlock);
  GlobalUnlock(data);
  uint8_t block[kDispatcherBlock] = {};
  bytes::PutU16(block + 2, data);
  bytes::PutU16(block + 4, static_cast<uint16_t>(kLargeBlock));
  for (auto _ : state) {
    LRESULT result = 0;
    if (desktop->SendRemote(server, DISPATCHER_MESSAGE, 0x1007, reinterpret_cast<LPARAM>(block), &result) != 0 ||
        result != static_cast<LRESULT>(kLargeBlock)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBlock));
  GlobalFree(data);
  child->channel().Put(0);
  child->Wait();
}
BENCHMARK(BM_DesktopWrite16KBlocks)->UseRealTime();

// Baseline: a child that reads `request` bytes and answers with `answer` bytes, for ever.
void PingPong(benchmark::State& state, size_t request, size_t answer) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    std::vector<uint8_t> in(request), out(answer, 1);
    while (true) {
      size_t got = 0;
      while (got < request) {
        ssize_t n = read(pair[1], in.data() + got, request - got);
        if (n <= 0) std::_Exit(0);
        got += static_cast<size_t>(n);
      }
      if (write(pair[1], out.data(), answer) != static_cast<ssize_t>(answer)) std::_Exit(0);
    }
  }
  close(pair[1]);
  std::vector<uint8_t> out(request, 2), in(answer);
  for (auto _ : state) {
    if (write(pair[0], out.data(), request) != static_cast<ssize_t>(request)) break;
    size_t got = 0;
    while (got < answer) {
      ssize_t n = read(pair[0], in.data() + got, answer - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(pair[0]);
  waitpid(pid, nullptr, 0);
}

void BM_BaselineUnixPingPong178(benchmark::State& state) {
  PingPong(state, kDispatcherBlock, kDispatcherBlock);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineUnixPingPong178)->UseRealTime();

void BM_BaselineUnixStream16K(benchmark::State& state) {
  PingPong(state, kLargeBlock, 4);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBlock));
}
BENCHMARK(BM_BaselineUnixStream16K)->UseRealTime();

}  // namespace
}  // namespace platform::desktop

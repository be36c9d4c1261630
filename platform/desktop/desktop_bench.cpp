// A DCMD_WRITE round trip through the desktop (the 178-byte block, and above 128 bytes a data
// block of that size, to a task that answers at once) next to its baseline, a plain Unix-socket
// ping-pong between two processes that moves the same bytes: the request carries the data and
// the block, the answer the block. The two run in turns within each iteration, so both see
// the same machine; the counters give the time of each and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/message_table.h"
#include "platform/desktop/test_tasks.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "transport/protocol.h"
#include "transport/protocol_rules.h"

namespace platform::desktop {
namespace {

using testing::Channel;
using testing::ChildTask;
using testing::TempDesktop;
using Clock = std::chrono::steady_clock;

constexpr size_t kDispatcherBlock = DISPATCHER_BLOCK_SIZE;
constexpr size_t kInline = block::kInlineData;
constexpr WPARAM kWrite = DCMD_WRITE;

// A task that answers DCMD_WRITE with the count it was given, from a loop like the
// Dispatcher's: one poll over the desktop and its stop signal, then the desktop's work.
std::unique_ptr<ChildTask> StartServer(const TempDesktop& temp, HWND* window) {
  auto child = std::make_unique<ChildTask>([&](Channel& channel) {
    alarm(0);  // a benchmark may run longer than the tests' watchdog
    std::unique_ptr<Desktop> desktop;
    RegisterDispatcherMessageRules();
    if (Desktop::Join(temp.options(), &desktop) != DESKTOP_OK) return 1;
    desktop->SetDeliveryHandler([](const Delivery& delivery) -> LRESULT {
      auto* block = reinterpret_cast<uint8_t*>(delivery.lparam);
      if (delivery.wparam != kWrite || block == nullptr) return 0;
      WORD count = bytes::GetU16(block + block::kCount);
      return count <= kInline ? count : static_cast<LRESULT>(GlobalSize(bytes::GetU16(block + block::kDataHandle)));
    });
    channel.Put(desktop->AllocateWindow(true));
    for (;;) {
      std::vector<pollfd> polled{{channel.read_fd(), POLLIN, 0}};
      for (int fd : desktop->PollDescriptors()) polled.push_back({fd, POLLIN, 0});
      if (poll(polled.data(), polled.size(), -1) < 0) return 1;
      if (polled[0].revents != 0) return 0;
      desktop->OnPolled(polled.data() + 1, polled.size() - 1);
    }
  });
  uint32_t handle = 0;
  child->channel().Get(&handle);
  *window = static_cast<HWND>(handle);
  return child;
}

// The baseline's other end: reads `request` bytes from pair[1], answers with `answer` bytes,
// until pair[0] is closed. Started before the desktop is joined, so it holds none of it.
pid_t StartEcho(const int pair[2], size_t request, size_t answer) {
  pid_t pid = fork();
  if (pid != 0) {
    close(pair[1]);
    return pid;
  }
  close(pair[0]);
  const int fd = pair[1];
  std::vector<uint8_t> in(request), out(answer, 1);
  for (;;) {
    size_t got = 0;
    while (got < request) {
      ssize_t n = read(fd, in.data() + got, request - got);
      if (n <= 0) std::_Exit(0);
      got += static_cast<size_t>(n);
    }
    if (write(fd, out.data(), answer) != static_cast<ssize_t>(answer)) std::_Exit(0);
  }
}

bool PingPong(int fd, const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
  size_t got = 0;
  while (got < answer->size()) {
    ssize_t n = read(fd, answer->data() + got, answer->size() - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

void BM_WriteRoundTripAgainstSocket(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t request = kDispatcherBlock + (size > kInline ? size : 0);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  pid_t echo = StartEcho(pair, request, kDispatcherBlock);
  TempDesktop temp;
  HWND server = 0;
  auto child = StartServer(temp, &server);
  std::unique_ptr<Desktop> desktop;
  RegisterDispatcherMessageRules();
  Desktop::Join(temp.options(), &desktop);

  uint8_t block[kDispatcherBlock] = {};
  HGLOBAL data = 0;
  bytes::PutU16(block + block::kCount, static_cast<uint16_t>(size));
  if (size > kInline) {
    data = GlobalAlloc(GHND, static_cast<DWORD>(size));
    std::memset(GlobalLock(data), 0x5A, size);
    GlobalUnlock(data);
    bytes::PutU16(block + block::kDataHandle, data);
  }
  std::vector<uint8_t> out(request, 2), in(kDispatcherBlock);

  Clock::duration through_desktop{}, through_socket{};
  for (auto _ : state) {
    auto start = Clock::now();
    LRESULT result = 0;
    if (desktop->SendRemote(server, DISPATCHER_MESSAGE, kWrite, reinterpret_cast<LPARAM>(block), &result) != 0 ||
        result != static_cast<LRESULT>(size)) {
      state.SkipWithError("write failed");
      break;
    }
    auto middle = Clock::now();
    if (!PingPong(pair[0], out, &in)) {
      state.SkipWithError("ping-pong failed");
      break;
    }
    through_desktop += middle - start;
    through_socket += Clock::now() - middle;
  }
  double desktop_us = std::chrono::duration<double, std::micro>(through_desktop).count();
  double socket_us = std::chrono::duration<double, std::micro>(through_socket).count();
  auto n = static_cast<double>(state.iterations());
  state.counters["desktop_us"] = desktop_us / n;
  state.counters["socket_us"] = socket_us / n;
  state.counters["ratio"] = socket_us > 0 ? desktop_us / socket_us : 0;
  close(pair[0]);
  waitpid(echo, nullptr, 0);
  if (data != 0) GlobalFree(data);
  child->channel().Put(0);
  child->Wait();
}
BENCHMARK(BM_WriteRoundTripAgainstSocket)->Arg(0)->Arg(128)->Arg(4096)->Arg(16384)->UseRealTime();

}  // namespace
}  // namespace platform::desktop

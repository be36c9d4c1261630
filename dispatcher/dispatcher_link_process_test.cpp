// The link with a real Dispatcher program on a real desktop: this test process is the mail
// client (its main window, the shared block, the commands), the Dispatcher runs as a child on
// a post office in a temporary directory, and it is killed in the middle of the transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dispatcher/dispatcher_link.h"
#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "platform/user/desktop_session.h"
#include "transport/protocol_rules.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;
using Bytes = std::vector<uint8_t>;

LRESULT ClientProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == DISPATCHER_MESSAGE) return HandleDispatcherNotification(wparam, lparam);
  return DefWindowProc(window, message, wparam, lparam);
}

void PutRecord(Bytes* stream, char tag, const Bytes& body) {
  uint8_t header[6] = {static_cast<uint8_t>(tag), 0};
  bytes::PutU32(header + 2, static_cast<uint32_t>(body.size()));
  stream->insert(stream->end(), header, header + 6);
  stream->insert(stream->end(), body.begin(), body.end());
}

// A whole message stream from CAROL to CAROL with `body_size` bytes of text.
Bytes CarolStream(size_t body_size) {
  Bytes stream;
  PutRecord(&stream, 'R', Bytes{'C', 'A', 'R', 'O', 'L', 0});
  Bytes header(94, 0);
  bytes::PutText(header.data(), 30, "Test message");
  bytes::PutText(header.data() + 30, 24, "CAROL");
  bytes::PutText(header.data() + 54, 24, "CAROL");
  bytes::PutU16(header.data() + 90, 1);
  PutRecord(&stream, 'H', header);
  Bytes body(body_size, 'm');
  body.push_back(0);
  PutRecord(&stream, 'M', body);
  PutRecord(&stream, 'E', {});
  return stream;
}

class DispatcherLinkProcesses : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talvo-link-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    office_ = dir_ + "/po";
    ASSERT_EQ(Run(std::string(TALVO_POSTOFFICE_TOOL) + " create '" + office_ + "' --name LINKPO"), 0);
    ASSERT_EQ(Run(std::string(TALVO_POSTOFFICE_TOOL) + " --dir '" + office_ + "' user add CAROL --no-password"), 0);
    RegisterDispatcherMessageRules();
    ASSERT_EQ(platform::user::JoinDesktopSession({dir_ + "/desktop"}), DESKTOP_OK);
    hl::Install();
    WNDCLASS window_class{};
    window_class.lpfnWndProc = ClientProc;
    window_class.lpszClassName = "LinkClient";
    RegisterClass(&window_class);
    main_window = CreateWindow("LinkClient", "Client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
    ASSERT_NE(main_window, 0);
    dispatcher_window = 0;
  }
  void TearDown() override {
    UnregisterFromDispatcher();
    if (dispatcher_pid_ > 0) {
      kill(dispatcher_pid_, SIGKILL);
      waitpid(dispatcher_pid_, nullptr, 0);
    }
    DestroyWindow(main_window);
    main_window = 0;
    platform::user::LeaveDesktopSession();
    std::filesystem::remove_all(dir_);
  }

  static int Run(const std::string& command) { return std::system((command + " > /dev/null").c_str()); }

  // Starts the Dispatcher (with the fault library and `fault` when given) and waits until the
  // link has found it and registered.
  void StartDispatcher(const std::string& fault = "") {
    pid_t parent = getpid();
    dispatcher_pid_ = fork();
    if (dispatcher_pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(99);
      if (!fault.empty()) {
        setenv("LD_PRELOAD", TALVO_FAULT_SHIM, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("TALVO_FAULT", fault.c_str(), 1);
        setenv("TALVO_FAULT_PATH", (office_ + "/spool/CAROL").c_str(), 1);
      }
      std::string desktop = dir_ + "/desktop";
      execl(TALVO_DISPATCHER, TALVO_DISPATCHER, "--post-office", office_.c_str(), "--desktop", desktop.c_str(),
            "--network-login", "carol", static_cast<char*>(nullptr));
      _exit(98);
    }
    ASSERT_GT(dispatcher_pid_, 0);
    FindDispatcher();
    ASSERT_TRUE(hl::RunUntil([] { return dispatcher_window != 0; }, 10000)) << "no DNOTE_READY";
    char name[24] = "CAROL";
    ASSERT_EQ(DispatcherLogin(nullptr, name), 0);
  }

  // A channel to CAROL.
  WORD OpenToCarol() {
    uint8_t descriptor[block::kDescriptorSize] = {};
    EXPECT_EQ(DispatcherLookup("CAROL", descriptor), 0);
    int channel = DispatcherOpenChannel(descriptor, "CAROL", CHANNEL_SEND);
    EXPECT_GT(channel, 0);
    return static_cast<WORD>(channel);
  }

  // Writes the stream in the client's 16384-byte chunks; the last result.
  static int WriteAll(WORD channel, const Bytes& stream) {
    int result = 0;
    for (size_t at = 0; at < stream.size(); at += static_cast<size_t>(result)) {
      WORD piece = static_cast<WORD>(std::min<size_t>(16384, stream.size() - at));
      result = DispatcherWrite(channel, stream.data() + at, piece);
      if (result <= 0) return result;
    }
    return result;
  }

  std::vector<std::string> Spooled() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(office_ + "/spool/CAROL")) {
      std::string name = entry.path().filename();
      if (name.rfind(".tmp-", 0) != 0) names.push_back(name);
    }
    return names;
  }

  std::string dir_, office_;
  pid_t dispatcher_pid_ = -1;
};

TEST_F(DispatcherLinkProcesses, AWholeTransferIsStoredOnce) {
  StartDispatcher();
  WORD channel = OpenToCarol();
  ASSERT_GT(WriteAll(channel, CarolStream(40000)), 0);
  EXPECT_EQ(DispatcherCloseChannel(channel), 0);
  EXPECT_EQ(Spooled().size(), 1u);
}

TEST_F(DispatcherLinkProcesses, ACloseWhoseDispatcherIsKilledAtItsFsyncFails) {
  // The Dispatcher dies flushing the message: the client must not take the close for done.
  StartDispatcher("fsync:1:kill");
  WORD channel = OpenToCarol();
  ASSERT_GT(WriteAll(channel, CarolStream(40000)), 0);
  EXPECT_EQ(DispatcherCloseChannel(channel), -11006);
  int status = 0;
  ASSERT_EQ(waitpid(dispatcher_pid_, &status, 0), dispatcher_pid_);
  dispatcher_pid_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(Spooled().empty());
}

TEST_F(DispatcherLinkProcesses, CommandsToAKilledDispatcherFailWithMinus11006) {
  StartDispatcher();
  WORD channel = OpenToCarol();
  Bytes stream = CarolStream(40000);
  ASSERT_EQ(DispatcherWrite(channel, stream.data(), 16384), 16384);
  const HWND known = dispatcher_window;
  kill(dispatcher_pid_, SIGKILL);
  ASSERT_EQ(waitpid(dispatcher_pid_, nullptr, 0), dispatcher_pid_);
  dispatcher_pid_ = -1;

  // Each command is sent to the window the link still knows, as when the Dispatcher dies
  // between two commands of a transfer; the failed send forgets the window.
  uint8_t buffer[256];
  char name[24] = "CAROL";
  const struct {
    const char* what;
    std::function<int()> command;
  } cases[] = {
      {"large write", [&] { return DispatcherWrite(channel, stream.data(), 16384); }},
      {"inline write", [&] { return DispatcherWrite(channel, stream.data(), 100); }},
      {"read", [&] { return DispatcherRead(channel, buffer, sizeof buffer); }},
      {"close", [&] { return DispatcherCloseChannel(channel); }},
      {"login", [&] { return DispatcherLogin(nullptr, name); }},
  };
  for (const auto& c : cases) {
    dispatcher_window = known;
    EXPECT_EQ(c.command(), -11006) << c.what;
    EXPECT_EQ(dispatcher_window, 0) << c.what;
  }
}

}  // namespace

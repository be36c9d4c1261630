// The link with a real Dispatcher program on a real desktop: this test process is the mail
// client (its main window, the shared block, the commands), the Dispatcher runs as a child on
// a post office in a temporary directory, and it is killed in the middle of the transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dispatcher/link_processes_test.h"

namespace {

using link_testing::Bytes;
using link_testing::CarolStream;

class DispatcherLinkProcesses : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stage_.Prepare()); }
  void TearDown() override { stage_.End(); }

  // Starts the Dispatcher (with the fault library and `fault` when given) and logs CAROL in.
  void StartDispatcher(const std::string& fault = "") {
    std::vector<std::string> environment;
    if (!fault.empty()) {
      environment = {std::string("LD_PRELOAD=") + TALVO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                     "TALVO_FAULT=" + fault, "TALVO_FAULT_PATH=" + stage_.office() + "/spool/CAROL"};
    }
    ASSERT_TRUE(stage_.Start(environment)) << "no Dispatcher, no DNOTE_READY or no login";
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
    for (const auto& entry : std::filesystem::directory_iterator(stage_.office() + "/spool/CAROL")) {
      std::string name = entry.path().filename();
      if (name.rfind(".tmp-", 0) != 0) names.push_back(name);
    }
    return names;
  }

  link_testing::DispatcherStage stage_;
};

TEST_F(DispatcherLinkProcesses, AWholeTransferIsStoredOnceByteForByte) {
  // Large enough to fill the socket's buffer on the way and to be sent on to the disk early.
  StartDispatcher();
  WORD channel = OpenToCarol();
  Bytes stream = CarolStream(5u << 20);
  ASSERT_GT(WriteAll(channel, stream), 0);
  EXPECT_EQ(DispatcherCloseChannel(channel), 0);
  std::vector<std::string> stored = Spooled();
  ASSERT_EQ(stored.size(), 1u);
  std::ifstream in(stage_.office() + "/spool/CAROL/" + stored[0], std::ios::binary);
  EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == stream);
}

TEST_F(DispatcherLinkProcesses, ACloseWhoseDispatcherIsKilledAtItsFsyncFails) {
  // The Dispatcher dies flushing the message: the client must not take the close for done.
  StartDispatcher("fsync:1:kill");
  WORD channel = OpenToCarol();
  ASSERT_GT(WriteAll(channel, CarolStream(40000)), 0);
  EXPECT_EQ(DispatcherCloseChannel(channel), -11006);
  int status = 0;
  ASSERT_EQ(waitpid(stage_.pid(), &status, 0), stage_.pid());
  stage_.Forget();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(Spooled().empty());
}

TEST_F(DispatcherLinkProcesses, ASpoolWriteThatFailsAfterItsAnswerFailsTheTransfer) {
  // The Dispatcher answers a write before the data reaches the spool file; the full disk it
  // meets then is what the next command and the close report, and nothing is stored.
  StartDispatcher("write:1:enospc");
  WORD channel = OpenToCarol();
  Bytes stream = CarolStream(40000);
  EXPECT_EQ(DispatcherWrite(channel, stream.data(), 16384), 16384);
  EXPECT_EQ(DispatcherWrite(channel, stream.data() + 16384, 16384), -8);
  EXPECT_EQ(DispatcherCloseChannel(channel), -8);
  char text[80];
  EXPECT_EQ(DispatcherFetchErrorText(text, sizeof text), -8);
  EXPECT_STREQ(text, "Mail for CAROL cannot be stored (disk full?).");
  EXPECT_TRUE(Spooled().empty());
}

TEST_F(DispatcherLinkProcesses, CommandsToAKilledDispatcherFailWithMinus11006) {
  StartDispatcher();
  WORD channel = OpenToCarol();
  Bytes stream = CarolStream(40000);
  ASSERT_EQ(DispatcherWrite(channel, stream.data(), 16384), 16384);
  const HWND known = dispatcher_window;
  kill(stage_.pid(), SIGKILL);
  ASSERT_EQ(waitpid(stage_.pid(), nullptr, 0), stage_.pid());
  stage_.Forget();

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

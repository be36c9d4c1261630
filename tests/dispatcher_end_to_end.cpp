// End to end: real talvo-dispatcher processes and test clients (talvo-dispatcher-client) on a
// desktop and a post office in temporary directories. Every wait has a timeout and every
// test a watchdog, so a fault fails instead of hanging.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "transport/test_support.h"

namespace {

using namespace transport_test;
using Clock = std::chrono::steady_clock;

constexpr int kWatchdogSeconds = 90;
constexpr int kReplyMs = 15000;

[[noreturn]] void OnWatchdog(int) {
  const char text[] = "watchdog: the test took too long\n";
  ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  ::_exit(1);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes SlurpBytes(const std::string& path) {
  std::string text = Slurp(path);
  return Bytes(text.begin(), text.end());
}

// A program run by the test. With `interactive` its standard input and output are pipes to
// the test; otherwise its input is empty. Its standard error goes to `log`; `env` holds
// NAME=VALUE settings of its own. It is killed when the test process ends and when this
// object goes.
class Process {
 public:
  Process(const std::vector<std::string>& argv, bool interactive, const std::string& log,
          const std::vector<std::string>& env = {}) {
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    if (interactive && (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)) return;
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(99);
      int in = interactive ? to_child[0] : ::open("/dev/null", O_RDONLY);
      int out = interactive ? from_child[1] : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(98);
    }
    if (interactive) {
      ::close(to_child[0]);
      ::close(from_child[1]);
      in_ = to_child[1];
      out_ = from_child[0];
    }
  }
  ~Process() {
    if (running()) Kill(SIGKILL);
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }
  // True once the program has ended (it is reaped then), without waiting.
  bool Ended() { return Wait(0) != -1; }

  // One line of the program's output; "<timeout>" or "<end>" when none comes.
  std::string ReadLine(int timeout_ms = kReplyMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return "<timeout>";
      pollfd polled{out_, POLLIN, 0};
      if (::poll(&polled, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return "<end>";
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }
  // Sends one command line and returns the answer.
  std::string Ask(const std::string& line, int timeout_ms = kReplyMs) {
    std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "<not written>";
    return ReadLine(timeout_ms);
  }

  // Signals the program and waits for it to end; returns its exit status, 128 + the signal
  // that ended it, or -1 when it is still running after the timeout.
  int Kill(int signal_number, int timeout_ms = kReplyMs) {
    if (!running()) return status_;
    ::kill(pid_, signal_number);
    return Wait(timeout_ms);
  }
  int Wait(int timeout_ms = kReplyMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string buffer_;
};

// The number after `word` in an answer line; -99999 when it is not there.
long Field(const std::string& line, const std::string& word) {
  std::istringstream in(line);
  for (std::string token; in >> token;) {
    if (token != word) continue;
    long value = -99999;
    in >> value;
    return value;
  }
  return -99999;
}

class DispatcherE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGALRM, OnWatchdog);
    ::signal(SIGPIPE, SIG_IGN);  // a client that died answers "<not written>", not end the test
    ::alarm(kWatchdogSeconds);
    ::setenv("TALVO_DESKTOP", desktop_.c_str(), 1);
    ::unsetenv("TALVO_POSTOFFICE");
  }
  void TearDown() override {
    ::alarm(0);
    if (HasFailure()) std::fprintf(stderr, "--- what the programs said:\n%s", Slurp(log_).c_str());
  }

  std::unique_ptr<Process> StartDispatcher(const std::vector<std::string>& extra = {},
                                           const std::string& program = TALVO_DISPATCHER,
                                           const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{program, "--post-office",   office_, "--poll-interval",
                                  "100",   "--network-login", "ann"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, false, log_, env);
  }
  // A Dispatcher that is killed at the `count`th call of `op` on files under `path` (the
  // fault library's TALVO_FAULT).
  std::unique_ptr<Process> StartDispatcherKilledAt(const std::string& op, int count, const std::string& path) {
    return StartDispatcher({}, TALVO_DISPATCHER,
                           {std::string("LD_PRELOAD=") + TALVO_FAULT_SHIM,
                            // a sanitized Dispatcher would refuse the library before its runtime
                            "ASAN_OPTIONS=verify_asan_link_order=0",
                            "TALVO_FAULT=" + op + ":" + std::to_string(count) + ":kill", "TALVO_FAULT_PATH=" + path});
  }
  // A client that has joined the desktop and sent its find request.
  std::unique_ptr<Process> StartClient(bool find = true) {
    std::vector<std::string> argv{TALVO_DISPATCHER_CLIENT};
    if (!find) argv.push_back("--no-find");
    auto client = std::make_unique<Process>(argv, true, log_);
    EXPECT_EQ(client->ReadLine().rfind("started ", 0), 0u);
    return client;
  }
  // A client registered with the running Dispatcher and logged in as `user`.
  std::unique_ptr<Process> LoggedIn(const std::string& user, const std::string& password) {
    auto client = StartClient();
    EXPECT_EQ(Field(client->Ask("wait ready 10000"), "register"), 0);
    EXPECT_EQ(client->Ask("login " + user + " " + password), "result 0 name " + user);
    return client;
  }

  // The waiting messages of a user's spool, and the temporary files being written there.
  std::vector<std::string> Messages(const std::string& user, bool temporary = false) {
    std::vector<std::string> found;
    for (const std::string& name : FilesIn(office_ + "/spool/" + user)) {
      if ((name.rfind(".tmp-", 0) == 0) == temporary) found.push_back(name);
    }
    return found;
  }
  Bytes Spooled(const std::string& user, const std::string& id) {
    return SlurpBytes(office_ + "/spool/" + user + "/" + id);
  }
  // Polls `done` every 20 ms for up to `timeout_ms`.
  template <typename Done>
  bool WaitFor(Done done, int timeout_ms = 10000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string File(const std::string& name) { return temp_.path() + "/" + name; }

  TempDir temp_;
  std::string office_ = MakePostOffice(temp_);
  std::string desktop_ = temp_.path() + "/desktop";
  std::string log_ = temp_.path() + "/log";
};

TEST_F(DispatcherE2E, ClientsStartedBeforeAndAfterTheDispatcherRegister) {
  auto early = StartClient();
  EXPECT_EQ(early->Ask("wait ready 300"), "timeout") << "no Dispatcher yet";
  auto dispatcher = StartDispatcher();
  std::string announced = early->Ask("wait ready 10000");
  EXPECT_EQ(Field(announced, "register"), 0) << announced;
  long window = Field(announced, "ready");
  EXPECT_GT(window, 0);

  auto late = StartClient();
  std::string found = late->Ask("wait ready 10000");
  EXPECT_EQ(Field(found, "ready"), window) << found;
  EXPECT_EQ(Field(found, "register"), 0) << found;
  for (Process* client : {early.get(), late.get()}) {
    EXPECT_EQ(client->Ask("wait login 5000"), "note login") << "registering reports a login change";
    EXPECT_EQ(client->Ask("login CAROL"), "result 0 name CAROL");
  }

  // One Dispatcher per desktop: a second one, under its 8.3 name, says so and ends.
  auto second = StartDispatcher({}, TALVO_DISPATCH_EXE);
  EXPECT_EQ(second->Wait(), 3);
  EXPECT_NE(Slurp(log_).find("already running on this desktop"), std::string::npos) << Slurp(log_);
  EXPECT_EQ(early->Ask("dispatcher"), "window " + std::to_string(window));

  // SIGTERM ends it cleanly: its window and its session entry are gone.
  EXPECT_EQ(dispatcher->Kill(SIGTERM), 0);
  EXPECT_EQ(early->Ask("alive"), "alive 0");
  EXPECT_EQ(FilesIn(office_ + "/sessions"), std::vector<std::string>{});
}

TEST_F(DispatcherE2E, LoginsAnswerByNameAndPassword) {
  auto dispatcher = StartDispatcher();
  auto client = StartClient();
  ASSERT_EQ(Field(client->Ask("wait ready 10000"), "register"), 0);
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"login ANN SECRET", "result 0 name ANN"},     {"login ANN WRONG", "result -102 name ANN"},
      {"login BOB", "result -102 name BOB"},  // no password given where one is needed
      {"login DAVE SECRET", "result -29 name DAVE"}, {"login CAROL", "result 0 name CAROL"},
      {"login * SECRET", "result 0 name ANN"},  // the network login, --network-login ann
  };
  for (const Case& c : cases) EXPECT_EQ(client->Ask(c.command), c.answer) << c.command;
  EXPECT_EQ(client->Ask("login ANN WRONG"), "result -102 name ANN");
  EXPECT_EQ(client->Ask("error-text"), "result -102 text Wrong password for ANN.");
}

TEST_F(DispatcherE2E, ThePlaceOfAClientThatUnregisteredOrEndedIsFreeAgain) {
  auto dispatcher = StartDispatcher({"--clients", "1"});
  auto first = StartClient();
  EXPECT_EQ(Field(first->Ask("wait ready 10000"), "register"), 0);
  auto second = StartClient();
  EXPECT_EQ(Field(second->Ask("wait ready 10000"), "register"), -103) << "too many applications";
  EXPECT_EQ(first->Ask("unregister"), "result 0");
  EXPECT_EQ(second->Ask("register"), "result 0");
  EXPECT_EQ(first->Ask("register"), "result -103");

  second->Kill(SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return first->Ask("register") == "result 0"; })) << "let go once its window is gone";
}

TEST_F(DispatcherE2E, MailToAnotherLocalUserLandsInTheSpoolAndIsReadBackWhole) {
  auto dispatcher = StartDispatcher();
  auto ann = LoggedIn("ANN", "SECRET");
  auto bob = LoggedIn("BOB", "HUNTER2");

  // Large: written and read in blocks of 16 KB; small: inside the command block both ways.
  struct Case {
    size_t body;
    const char* chunk;
  } cases[] = {{100000, "16384"}, {150, "128"}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Bytes stream = MakeStream("ANN", "BOB", c.body, seed++);
    WriteFile(File("out.msg"), stream);
    EXPECT_EQ(ann->Ask(std::string("send BOB ") + File("out.msg") + " " + c.chunk),
              "result 0 written " + std::to_string(stream.size()));
    std::vector<std::string> waiting = Messages("BOB");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(Spooled("BOB", waiting[0]), stream) << "the spool holds the stream as written";

    EXPECT_EQ(bob->Ask("wait mail 5000"), "note mail BOB MAINPO");
    EXPECT_EQ(bob->Ask(std::string("fetch BOB ") + File("in.msg") + " " + c.chunk),
              "result 0 read " + std::to_string(stream.size()));
    EXPECT_EQ(SlurpBytes(File("in.msg")), stream) << "read back byte for byte";
    EXPECT_EQ(Messages("BOB"), std::vector<std::string>{}) << "a complete receipt leaves the spool";
    std::string ann_notes = ann->Ask("notes");
    EXPECT_EQ(ann_notes.substr(ann_notes.find("mail=")), "mail=0") << "only BOB hears of BOB's mail";
  }
  EXPECT_EQ(bob->Ask("incoming"), "result -1");
  for (Process* client : {ann.get(), bob.get()})
    EXPECT_EQ(client->Ask("nested"), "nested 0") << "no notification in the middle of a command";
}

TEST_F(DispatcherE2E, ARestartedDispatcherIsFoundThroughItsNewAnnouncement) {
  auto first = StartDispatcher();
  auto client = LoggedIn("ANN", "SECRET");
  std::string old_window = client->Ask("dispatcher");
  ASSERT_EQ(first->Kill(SIGKILL), 128 + SIGKILL);

  EXPECT_EQ(client->Ask("alive"), "alive 0");
  EXPECT_EQ(client->Ask("login ANN SECRET"), "result -11006 name ANN")
      << "not sent to a window that has gone";
  EXPECT_EQ(client->Ask("dispatcher"), "window 0");

  auto second = StartDispatcher();
  std::string announced = client->Ask("wait ready 10000");
  EXPECT_EQ(Field(announced, "register"), 0) << announced;
  std::string new_window = "window " + std::to_string(Field(announced, "ready"));
  EXPECT_NE(new_window, old_window);
  EXPECT_EQ(client->Ask("dispatcher"), new_window);
  EXPECT_EQ(client->Ask("wait login 5000"), "note login");
  EXPECT_EQ(client->Ask("login ANN SECRET"), "result 0 name ANN");
  EXPECT_EQ(client->Ask("lookup BOB"), "result 0");
}

TEST_F(DispatcherE2E, ATransferCutByAKilledDispatcherOrSenderStoresNothingAndNothingTwice) {
  Bytes stream = MakeStream("ANN", "BOB", 60000, 3);
  WriteFile(File("out.msg"), stream);
  auto first = StartDispatcher();
  auto ann = LoggedIn("ANN", "SECRET");
  long channel = Field(ann->Ask("open-send BOB"), "channel");
  ASSERT_GT(channel, 0);
  EXPECT_EQ(ann->Ask("write " + std::to_string(channel) + " " + File("out.msg") + " 0 30000"),
            "result 13616 written 30000");  // two writes: 16384, then the rest
  EXPECT_EQ(Messages("BOB"), std::vector<std::string>{});
  ASSERT_EQ(first->Kill(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(Messages("BOB"), std::vector<std::string>{}) << "nothing half written becomes mail";
  EXPECT_EQ(Messages("BOB", true).size(), 1u) << "the half message";
  EXPECT_EQ(FilesIn(office_ + "/sessions").size(), 2u) << "the killed Dispatcher's lock and users";

  // The client finds the new Dispatcher, logs in again by itself and sends the whole message.
  // The new Dispatcher has removed what the killed one left.
  auto second = StartDispatcher();
  EXPECT_EQ(Field(ann->Ask("wait ready 10000"), "register"), 0);
  EXPECT_EQ(Messages("BOB", true), std::vector<std::string>{});
  std::vector<std::string> sessions = FilesIn(office_ + "/sessions");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].substr(0, sessions[0].rfind('.')), sessions[1].substr(0, sessions[1].rfind('.')))
      << "only the new Dispatcher's own";
  EXPECT_EQ(ann->Ask("wait logged-in 10000"), "logged-in 1");
  EXPECT_EQ(ann->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(stream.size()));
  std::vector<std::string> waiting = Messages("BOB");
  ASSERT_EQ(waiting.size(), 1u) << "stored once";
  EXPECT_EQ(Spooled("BOB", waiting[0]), stream);

  // A sender killed in the middle: its transfer is discarded once its window has gone.
  auto carol = LoggedIn("CAROL", "");
  channel = Field(carol->Ask("open-send BOB"), "channel");
  ASSERT_GT(channel, 0);
  EXPECT_EQ(
      Field(carol->Ask("write " + std::to_string(channel) + " " + File("out.msg") + " 0 20000"), "written"),
      20000);
  EXPECT_EQ(Messages("BOB", true).size(), 1u) << "being written";
  carol->Kill(SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return Messages("BOB", true).empty(); })) << "the half message is removed";
  EXPECT_EQ(Messages("BOB"), waiting) << "and never became mail";
}

TEST_F(DispatcherE2E, AReceiptCutByAKilledReceiverOrDispatcherLeavesTheMessageAndAnnouncesItAgain) {
  Bytes stream = MakeStream("ANN", "BOB", 80000, 5);
  WriteFile(File("out.msg"), stream);
  auto first = StartDispatcher();
  auto ann = LoggedIn("ANN", "SECRET");
  ASSERT_EQ(ann->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(stream.size()));
  std::vector<std::string> waiting = Messages("BOB");
  ASSERT_EQ(waiting.size(), 1u);

  // Each time BOB's receipt breaks off after 1000 bytes: the receiver killed, then the
  // Dispatcher killed.
  auto bob = LoggedIn("BOB", "HUNTER2");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(bob->Ask("wait mail 10000"), "note mail BOB MAINPO");
    ASSERT_EQ(bob->Ask("incoming"), "result 0");
    long channel = Field(bob->Ask("open-receive BOB"), "channel");
    ASSERT_GT(channel, 0);
    EXPECT_EQ(bob->Ask("read " + std::to_string(channel) + " " + File("part.msg") + " 1000"),
              "result 1000 read 1000");
    if (round == 0) {
      bob->Kill(SIGKILL);
      bob = LoggedIn("BOB", "HUNTER2");
    } else {
      ASSERT_EQ(first->Kill(SIGKILL), 128 + SIGKILL);
      first = StartDispatcher();
      EXPECT_EQ(Field(bob->Ask("wait ready 10000"), "register"), 0);
      // The new Dispatcher announces the mail once BOB's client has logged in there again.
      EXPECT_EQ(bob->Ask("wait logged-in 10000"), "logged-in 1");
    }
    EXPECT_EQ(Messages("BOB"), waiting) << "the message still waits";
  }
  EXPECT_EQ(bob->Ask("wait mail 10000"), "note mail BOB MAINPO") << "announced again";
  EXPECT_EQ(bob->Ask("fetch BOB " + File("in.msg")), "result 0 read " + std::to_string(stream.size()));
  EXPECT_EQ(SlurpBytes(File("in.msg")), stream);
  EXPECT_EQ(Messages("BOB"), std::vector<std::string>{}) << "received once, then gone";
  EXPECT_EQ(bob->Ask("incoming"), "result -1");
}

TEST_F(DispatcherE2E, BadInputThroughTheMessagePathIsAnsweredWithErrors) {
  auto dispatcher = StartDispatcher();
  auto client = LoggedIn("ANN", "SECRET");
  long channel = Field(client->Ask("open-send BOB"), "channel");
  ASSERT_GT(channel, 0);
  // 16-bit fields in the raw blocks' hex.
  auto hex16 = [](long value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lx%02lx", value & 0xFF, (value >> 8) & 0xFF);
    return std::string(text);
  };
  std::string self = hex16(Field(client->Ask("self"), "self"));
  struct Case {
    std::string command;
    long result;
    std::string error_text;  // empty: not checked
  } cases[] = {
      // Texts without their terminator fill their fields and the fields after them.
      {"raw 0x100D 0*176=41 176=" + self, -29, "Unknown user AAAAAAAAAAAAAAAAAAAAAAAA."},
      {"raw 0x1004 0*178=ff", -1, ""},
      {"raw 0x1014 0*178=7a", -29, ""},
      {"raw 0x1005 0*176=42 176=0100", 0, "The description of the waiting mail is not valid."},
      // Counts beyond what the block or its data block hold.
      {"raw 0x1007 0=" + hex16(channel) + " 4=ffff", -8, "The data block is missing or too small."},
      {"raw 0x1006 0=3930 4=ffff", -1, "Unknown receiving channel."},
      // A channel never opened, an unknown command, a command without its block.
      {"value 0x1008 12345", -1, "Unknown channel."},
      {"raw 0x1013", -1, "Unknown command 0x1013."},
      {"value 0x0fff 0", -1, "Unknown command 0x0FFF."},
      {"value 0x100D 0", -1, "The command came without its block."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Field(client->Ask(c.command), "result"), c.result) << c.command;
    if (!c.error_text.empty()) {
      std::string text = client->Ask("error-text");
      EXPECT_EQ(text.substr(text.find(" text ") + 6), c.error_text) << c.command;
    }
  }
  // The broken transfer stores nothing; the Dispatcher answers as before.
  EXPECT_LT(Field(client->Ask("close " + std::to_string(channel)), "result"), 0);
  EXPECT_TRUE(dispatcher->running());
  EXPECT_EQ(client->Ask("login ANN SECRET"), "result 0 name ANN");
  Bytes stream = MakeStream("ANN", "BOB", 500);
  WriteFile(File("out.msg"), stream);
  EXPECT_EQ(client->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(stream.size()));
  EXPECT_EQ(Messages("BOB").size(), 1u);
}

TEST_F(DispatcherE2E, TheLocalPostOfficeScriptMakesOneTheDispatcherFindsByDefault) {
  const passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  std::string login = me->pw_name, user;
  for (char c : login) user += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string home = temp_.path() + "/home";
  std::string script = std::string("HOME='") + home + "' USER='" + login +
                       "' XDG_DATA_HOME= TALVO_POSTOFFICE_TOOL='" + TALVO_POSTOFFICE_TOOL + "' bash '" +
                       TALVO_MAKE_LOCAL_POSTOFFICE + "' >>'" + log_ + "' 2>&1";
  ASSERT_EQ(std::system(script.c_str()), 0) << Slurp(log_);
  ASSERT_EQ(std::system(script.c_str()), 0) << "a second run changes nothing: " << Slurp(log_);
  std::string office = home + "/.local/share/talvo/postoffice";
  EXPECT_NE(Slurp(office + "/USERS").find(user + "\t\n"), std::string::npos) << "no password";

  // No --post-office and no setting: the local one; "*" is the user's login name.
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  auto dispatcher = std::make_unique<Process>(std::vector<std::string>{TALVO_DISPATCHER}, false, log_);
  auto client = StartClient();
  EXPECT_EQ(Field(client->Ask("wait ready 10000"), "register"), 0) << Slurp(log_);
  EXPECT_EQ(client->Ask("login *"), "result 0 name " + user);

  // With a password from standard input.
  std::string other = temp_.path() + "/other";
  std::string with_password = "echo 'TULIP' | USER='" + login + "' TALVO_POSTOFFICE_TOOL='" +
                              TALVO_POSTOFFICE_TOOL + "' bash '" + TALVO_MAKE_LOCAL_POSTOFFICE + "' '" +
                              other + "' --password-stdin >>'" + log_ + "' 2>&1";
  ASSERT_EQ(std::system(with_password.c_str()), 0) << Slurp(log_);
  EXPECT_EQ(Slurp(other + "/USERS").find("TULIP"), std::string::npos);
  transport::PostOffice opened;
  ASSERT_EQ(opened.Open(other), 0);
  transport::UserRecord record;
  ASSERT_EQ(opened.FindUser(user, &record), 0);
  EXPECT_TRUE(transport::PostOffice::CheckPassword(record, "TULIP"));
}

// The Dispatcher killed before and after storing a send, before it could answer: the client
// sends the stream again to the next Dispatcher and it is stored exactly once.
TEST_F(DispatcherE2E, ASendWhoseAnswerIsLostIsStoredOnceWhenSentAgain) {
  struct Case {
    const char* op;
    int count;
    size_t stored;  // by the killed Dispatcher
  } cases[] = {
      {"rename", 1, 0},  // at the rename into the spool
      {"fsync", 2, 1},   // at the folder's flush after the rename
  };
  auto ann = StartClient();
  uint32_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Bytes stream = MakeStream("ANN", "BOB", 30000, seed++);
    WriteFile(File("out.msg"), stream);
    auto killed = StartDispatcherKilledAt(c.op, c.count, office_ + "/spool/BOB");
    ASSERT_EQ(Field(ann->Ask("wait ready 10000"), "register"), 0);
    ASSERT_EQ(ann->Ask("login ANN SECRET"), "result 0 name ANN");
    EXPECT_NE(ann->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(stream.size()));
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    EXPECT_EQ(Messages("BOB").size(), c.stored);

    auto dispatcher = StartDispatcher();
    ASSERT_EQ(Field(ann->Ask("wait ready 10000"), "register"), 0);
    ASSERT_EQ(ann->Ask("wait logged-in 10000"), "logged-in 1");
    EXPECT_EQ(ann->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(stream.size()));
    std::vector<std::string> waiting = Messages("BOB");
    ASSERT_EQ(waiting.size(), 1u) << "stored once";
    EXPECT_EQ(Spooled("BOB", waiting[0]), stream);
    std::filesystem::remove(office_ + "/spool/BOB/" + waiting[0]);
    ASSERT_EQ(dispatcher->Kill(SIGTERM), 0);
  }
}

// The Dispatcher killed while it takes a received message out of the spool, before and
// after the removal, so that the close is never answered: the receiver keeps what it read
// through the E record, and each message reaches it once.
TEST_F(DispatcherE2E, AReceiptWhoseCloseIsLostIsKeptOnceByTheReceiver) {
  std::string store = File("inbox");
  std::filesystem::create_directories(store);
  auto sender = StartDispatcher();
  auto ann = LoggedIn("ANN", "SECRET");
  auto bob = StartClient();
  ASSERT_EQ(Field(bob->Ask("wait ready 10000"), "register"), 0);
  ASSERT_EQ(bob->Ask("login BOB HUNTER2"), "result 0 name BOB");
  std::vector<Bytes> streams;
  for (uint32_t i = 0; i < 2; ++i) {
    streams.push_back(MakeStream("ANN", "BOB", 20000, 60 + i));
    WriteFile(File("out.msg"), streams.back());
    ASSERT_EQ(ann->Ask("send BOB " + File("out.msg")), "result 0 written " + std::to_string(streams.back().size()));
  }
  ASSERT_EQ(sender->Kill(SIGTERM), 0);
  auto receive_with = [&](std::unique_ptr<Process> dispatcher) {
    EXPECT_EQ(Field(bob->Ask("wait ready 10000"), "register"), 0);
    EXPECT_EQ(bob->Ask("wait logged-in 10000"), "logged-in 1");
    std::string answer = bob->Ask("receive BOB " + store);
    EXPECT_EQ(dispatcher->Wait(), 128 + SIGKILL);
    EXPECT_NE(answer.find(" status "), std::string::npos) << "the close went unanswered: " << answer;
    return answer.substr(answer.find(" kept ") + 1);
  };
  // Killed as it records the receipt, before the removal: the first message waits still.
  EXPECT_EQ(receive_with(StartDispatcherKilledAt("open", 1, office_ + "/spool/.BOB.sends")), "kept new");
  EXPECT_EQ(Messages("BOB").size(), 2u);
  // Killed as it flushes the folder after the removal: the first message, handed out again,
  // is not kept twice, and it has left the spool.
  EXPECT_EQ(receive_with(StartDispatcherKilledAt("fsync", 1, office_ + "/spool/BOB")), "kept again");
  EXPECT_EQ(Messages("BOB").size(), 1u);

  auto dispatcher = StartDispatcher();
  EXPECT_EQ(Field(bob->Ask("wait ready 10000"), "register"), 0);
  EXPECT_EQ(bob->Ask("wait logged-in 10000"), "logged-in 1");
  EXPECT_EQ(bob->Ask("receive BOB " + store), "result 0 read " + std::to_string(streams[1].size()) + " kept new");
  EXPECT_EQ(bob->Ask("receive BOB " + store), "result -1 read 0 kept no");
  EXPECT_EQ(Messages("BOB"), std::vector<std::string>{});
  std::vector<Bytes> kept;
  for (const std::string& name : FilesIn(store)) kept.push_back(SlurpBytes(store + "/" + name));
  std::sort(kept.begin(), kept.end());
  std::sort(streams.begin(), streams.end());
  EXPECT_EQ(kept, streams) << "each message kept once";
}

// Random SIGKILLs of the Dispatcher, the sender and the receiver while messages go from ANN
// to BOB. Each process dies at a chosen point counted from its start: the Dispatcher and the
// receiver at a call of the fault library (a write, a flush, a rename or an open of the post
// office's or the receiver's files), the clients also at a chosen command to the Dispatcher,
// before it is sent or after its answer. So the kills land at every step of the protocol and
// of storing, and the test itself only waits for states: answers, ends of processes, a client
// logged in at a live Dispatcher. The sender sends each message until it
// hears it arrived; the receiver keeps what it read through the E record. At the end every
// message must have reached the receiver exactly once.
//
// TALVO_KILL_TEST_DELIVERIES sets the number of messages (the long form: 1000 or more);
// TALVO_KILL_TEST_SEED repeats a run.
TEST_F(DispatcherE2E, RandomKillsOfTheDispatcherSenderAndReceiverLoseAndDoubleNothing) {
  const char* wanted = std::getenv("TALVO_KILL_TEST_DELIVERIES");
  const size_t deliveries = wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 60;
  const char* seed_text = std::getenv("TALVO_KILL_TEST_SEED");
  const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                             : std::random_device{}();
  ::alarm(static_cast<unsigned>(kWatchdogSeconds + deliveries));
  std::mt19937 random(seed);
  SCOPED_TRACE("TALVO_KILL_TEST_SEED=" + std::to_string(seed));

  std::vector<Bytes> streams;
  for (size_t i = 0; i < deliveries; ++i) {
    // Mostly small; every fifth one takes several writes and reads.
    streams.push_back(MakeStream("ANN", "BOB", i % 5 == 0 ? 40000 + i : 100 + i, static_cast<uint32_t>(i + 1000)));
    WriteFile(File("out-" + std::to_string(i) + ".msg"), streams.back());
  }
  std::string store = File("inbox");
  std::filesystem::create_directories(store);

  // Each process dies at a call chosen among the first few deliveries' worth of that kind.
  bool faults = true;
  struct Kind {
    const char* op;
    unsigned within;
  };
  auto fault_env = [&](std::initializer_list<Kind> kinds, const std::string& path) -> std::vector<std::string> {
    if (!faults) return {};
    const Kind& kind = kinds.begin()[random() % kinds.size()];
    unsigned count = 1 + static_cast<unsigned>(random() % kind.within);
    if (std::string(kind.op) == "command") return {"TALVO_CLIENT_DIE_AT=" + std::to_string(count)};
    return {std::string("LD_PRELOAD=") + TALVO_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
            std::string("TALVO_FAULT=") + kind.op + ":" + std::to_string(count) + ":kill", "TALVO_FAULT_PATH=" + path};
  };
  std::map<std::string, int> deaths;
  std::unique_ptr<Process> dispatcher, sender, receiver;
  auto keep_dispatcher = [&] {
    if (dispatcher && !dispatcher->Ended()) return;
    if (dispatcher) ++deaths["dispatcher"];
    dispatcher =
        StartDispatcher({}, TALVO_DISPATCHER, fault_env({{"write", 20}, {"open", 60}, {"fsync", 10}, {"rename", 5}}, office_));
  };
  // A client logged in as `user` at a live Dispatcher, started again when it has died. Once
  // it knows its login, the client logs in again by itself at every new Dispatcher.
  std::map<Process*, bool> knows_login;
  auto keep_client = [&](std::unique_ptr<Process>& client, const std::string& user, const std::string& login) {
    bool receiving = user == "BOB";
    if (client && client->Ended()) {
      ++deaths[user];
      client.reset();
    }
    if (!client) {
      client = std::make_unique<Process>(
          std::vector<std::string>{TALVO_DISPATCHER_CLIENT}, true, log_,
          receiving ? fault_env({{"command", 60}, {"write", 6}, {"fsync", 6}, {"rename", 6}}, store)
                    : fault_env({{"command", 60}}, ""));
      knows_login[client.get()] = false;
      if (client->ReadLine().rfind("started ", 0) != 0) return false;
    }
    // Short waits, so that a Dispatcher that died meanwhile is started again soon.
    std::string state = "timeout";
    for (int tries = 0; tries < 20 && state == "timeout"; ++tries) {
      keep_dispatcher();
      state = client->Ask("wait logged-in 200");
    }
    if (!knows_login[client.get()]) {
      if (state.rfind("logged-in ", 0) != 0 || client->Ask("login " + login) != "result 0 name " + user) return false;
      knows_login[client.get()] = true;
      return true;
    }
    return state == "logged-in 1";
  };
  // An answer that the Dispatcher never gave: it has died, or is dying.
  auto lost_dispatcher = [&](const std::string& answer) {
    if (answer.find(" status ") != std::string::npos || answer.rfind("result -11006 ", 0) == 0) dispatcher->Wait();
  };
  auto receive_waiting = [&] {
    for (int i = 0; i < 8; ++i) {
      std::string answer = receiver->Ask("receive BOB " + store);
      lost_dispatcher(answer);
      if (answer.rfind("result 0 ", 0) != 0) return;
    }
  };

  size_t next = 0;
  while (next < deliveries) {
    keep_dispatcher();
    if (keep_client(sender, "ANN", "ANN SECRET")) {
      std::string file = File("out-" + std::to_string(next) + ".msg");
      std::string answer = sender->Ask("send BOB " + file);
      if (answer == "result 0 written " + std::to_string(streams[next].size())) ++next;
      lost_dispatcher(answer);
    }
    if (keep_client(receiver, "BOB", "BOB HUNTER2")) receive_waiting();
  }
  // No more faults: what still waits is received by processes that live.
  faults = false;
  for (auto* process : {&dispatcher, &sender, &receiver}) process->reset();  // killed as they go
  keep_dispatcher();
  for (int tries = 0; !keep_client(receiver, "BOB", "BOB HUNTER2"); ++tries) {
    ASSERT_LT(tries, 5) << "no receiver logs in";
    receiver.reset();
  }
  while (receiver->Ask("receive BOB " + store).rfind("result 0 ", 0) == 0) {
  }
  EXPECT_EQ(receiver->Ask("receive BOB " + store), "result -1 read 0 kept no");

  std::map<Bytes, size_t> kept;
  for (const std::string& name : FilesIn(store)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0) ++kept[SlurpBytes(store + "/" + name)];
  }
  size_t lost = 0, doubled = 0, strange = kept.size();
  for (const Bytes& stream : streams) {
    auto found = kept.find(stream);
    if (found == kept.end()) {
      ++lost;
      continue;
    }
    --strange;
    doubled += found->second - 1;
  }
  std::printf("kill test: %zu deliveries, %d kills (Dispatcher %d, sender %d, receiver %d): lost %zu, doubled %zu\n",
              deliveries, deaths["dispatcher"] + deaths["ANN"] + deaths["BOB"], deaths["dispatcher"], deaths["ANN"],
              deaths["BOB"], lost, doubled);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(doubled, 0u);
  EXPECT_EQ(strange, 0u) << "kept messages that were never sent";
  EXPECT_EQ(Messages("BOB"), std::vector<std::string>{}) << "nothing left waiting";
  // What the killed Dispatchers left is gone: half messages, and their session files.
  EXPECT_EQ(Messages("BOB", true), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(office_ + "/sessions").size(), 2u) << "the last Dispatcher's lock and users only";
}

}  // namespace

namespace {

// Whether `secret` is anywhere in the readable memory of process `pid` (which takes the
// privilege to read another process's memory: root, as CI runs).
bool InMemoryOf(pid_t pid, const std::string& secret) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(mem, 0);
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
    if (line.find("[vvar]") != std::string::npos) continue;
    if (end - start > (1ul << 30)) continue;  // a sanitizer's shadow map, not program data
    std::string region(end - start, '\0');
    ssize_t got = ::pread(mem, region.data(), region.size(), static_cast<off_t>(start));
    if (got > 0) found = region.find(secret, 0) != std::string::npos && region.find(secret) < static_cast<size_t>(got);
  }
  ::close(mem);
  return found;
}

}  // namespace

TEST_F(DispatcherE2E, TheDispatcherKeepsNoPasswordAndMakesNoCoreFile) {
  // A password no other part of the Dispatcher could hold by chance.
  const std::string password = "PW" + std::to_string(::getpid()) + "-ZEBRA-QUILL";
  {
    transport::PostOffice office;
    ASSERT_EQ(office.Open(office_), 0);
    ASSERT_EQ(office.SetPassword("ANN", password), 0);
  }
  auto dispatcher = StartDispatcher();
  auto ann = LoggedIn("ANN", password);
  EXPECT_EQ(ann->Ask("login BOB " + password), "result -102 name BOB");
  // The wrong password is logged, without itself.
  EXPECT_NE(Slurp(log_).find("talvo-dispatcher: wrong password for BOB (1 in a row)\n"), std::string::npos)
      << Slurp(log_);
  EXPECT_EQ(Slurp(log_).find(password), std::string::npos);

  std::string limits = Slurp("/proc/" + std::to_string(dispatcher->pid()) + "/limits");
  EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos) << limits;
  if (::geteuid() != 0) GTEST_SKIP() << "reading the Dispatcher's memory needs root";
  EXPECT_FALSE(InMemoryOf(dispatcher->pid(), password));
  EXPECT_TRUE(InMemoryOf(ann->pid(), password)) << "the scan finds what is there";
}

TEST_F(DispatcherE2E, TheTestClientReportsAFailedOpenAsAFailure) {
  auto dispatcher = StartDispatcher();
  auto client = StartClient();
  ASSERT_EQ(Field(client->Ask("wait ready 10000"), "register"), 0);
  std::ofstream(File("stream")) << "x";
  // Not logged in: the Dispatcher gives no channel.
  EXPECT_EQ(client->Ask("send BOB " + File("stream")), "result -1 written 0");
}

TEST_F(DispatcherE2E, EveryTransportProgramNamesAnUnknownOptionAndAnswersHelp) {
  for (const char* program : {TALVO_DISPATCHER, TALVO_POSTOFFICE_TOOL, TALVO_DISPATCHER_CLIENT}) {
    std::string err = File("err");
    int status = std::system(("'" + std::string(program) + "' --frob </dev/null >/dev/null 2>'" + err + "'").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << program;
    std::string said = Slurp(err);
    EXPECT_NE(said.find("nknown option --frob"), std::string::npos) << program << ": " << said;
    status = std::system(("'" + std::string(program) + "' --help </dev/null >'" + err + "' 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << program;
    EXPECT_EQ(Slurp(err).rfind("usage: ", 0), 0u) << program << ": " << Slurp(err);
  }
}

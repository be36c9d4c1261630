// The hot-key library with real tasks: a client task (keywatch_client_main) loads KEYWATCH.EXE
// by file name from a DOS drive and hands INITHOTKEY its task and window; the test process is
// another task of the desktop whose keys run the library's hook. Keys are pressed and
// released one at a time, as a keyboard sends them, so the order of held-down keys is kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keywatch/keywatch_client.h"
#include "platform/dos/scratch_drives.h"
#include "platform/headless/driver.h"
#include "platform/user/desktop_session.h"
#include "platform/user/display.h"
#include "platform/user/user.h"
#include "tests/child_task.h"

namespace {

namespace fs = std::filesystem;
using namespace keywatch_client;

constexpr WORD kCtrl = VK_CONTROL, kAlt = VK_MENU, kShift = VK_SHIFT;

struct Inbox {
  HWND client = 0;
  WPARAM pong = 0;
  WPARAM fired = 0;  // the client's hot-key commands, as it tells them
  std::vector<WPARAM> keys_down;  // WM_KEYDOWN and WM_SYSKEYDOWN reaching the test's window
};
Inbox inbox;

LRESULT TestProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReady:
      inbox.client = static_cast<HWND>(wparam);
      return 1;
    case kPong:
      inbox.pong = wparam;
      return 0;
    case kFired:
      inbox.fired = wparam;
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      inbox.keys_down.push_back(wparam);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

using child_task::ProgramBeside;
using child_task::Watchdog;

// A key event: a press (a second press of a held key is an auto-repeat) or a release.
struct Key {
  WORD key;
  bool down = true;
};
Key Up(WORD key) { return Key{key, false}; }

std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) text += (k.down ? "+" : "-") + std::to_string(k.key) + " ";
  return text;
}

class HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KEYWATCH_LIBRARY, drives_.c() / "KEYWATCH.EXE");
    fs::permissions(drives_.c() / "KEYWATCH.EXE", fs::perms(0755));
    desktop_ = (drives_.base() / "desktop").string();
    ASSERT_EQ(platform::user::JoinDesktopSession({desktop_}), DESKTOP_OK);
    platform::headless::Install();
    inbox = Inbox{};
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = "HotKeyTest";
    RegisterClass(&wc);
    window_ = CreateWindow("HotKeyTest", "Other task", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0);
    ShowWindow(window_, SW_SHOW);
    SetActiveWindow(window_);
    SetFocus(window_);
    watchdog_ = std::make_unique<Watchdog>(&client_);
    ASSERT_TRUE(StartClient());
  }
  void TearDown() override {
    ReleaseAll();
    if (client_ > 0) KillClient();
    platform::headless::RunUntilIdle();
    watchdog_.reset();
    DestroyWindow(window_);
    platform::user::LeaveDesktopSession();
  }

  bool StartClient() {
    setenv("TALVO_DESKTOP", desktop_.c_str(), 1);
    const std::string program = ProgramBeside("keywatch_client");
    const std::string arguments = std::to_string(window_) + " C:\\KEYWATCH.EXE";
    client_ = fork();
    if (client_ == 0) {
      if (display_.empty()) unsetenv("DISPLAY");  // no X key source but in the tests under X
      execl(program.c_str(), program.c_str(), arguments.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return platform::headless::RunUntil([] { return inbox.client != 0; }, 10000);
  }
  void KillClient() {
    kill(client_, SIGKILL);
    waitpid(client_, nullptr, 0);
    client_ = 0;
  }

  LRESULT Client(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessage(inbox.client, message, wparam, lparam);
  }

  // Keys of this task's keyboard, another task than the client's.
  void Press(const std::vector<Key>& keys) {
    for (const Key& k : keys) platform::user::DeliverKey(k.key, 0, 0, k.down);
    platform::headless::RunUntilIdle();
  }
  // Lets go of every key a case left held, outside the hook, so the next case starts clean.
  void ReleaseAll() {
    for (WORD key : {kCtrl, kAlt, kShift}) platform::headless::HoldKey(key, false);
  }

  // The hot-key commands the client has received, once everything posted to it is handled.
  LRESULT Commands() {
    const WPARAM ping = ++pings_;
    PostMessage(inbox.client, kPing, ping, 0);
    if (!platform::headless::RunUntil([ping] { return inbox.pong == ping; }, 10000)) return -1;
    return Client(kCommands);
  }

  // Sets the hot key as the client does from its settings: the slots, then the key count.
  void SetHotKey(std::vector<WORD> slots, WORD count) {
    slots.resize(4);
    for (WPARAM i = 0; i < 4; ++i) Client(kSetSlot, i, slots[i]);
    Client(kCall, kSetCount, count);
  }
  std::vector<WORD> Slots() {
    std::vector<WORD> slots;
    for (WPARAM i = 0; i < 4; ++i) slots.push_back(static_cast<WORD>(Client(kSlot, i)));
    return slots;
  }

  platform::dos::ScratchDrives drives_;
  std::string desktop_;
  std::string display_;  // the X display the client is given, empty for none
  HWND window_ = 0;
  pid_t client_ = 0;
  WPARAM pings_ = 0;
  std::unique_ptr<Watchdog> watchdog_;
};

struct RecordingCase {
  std::vector<Key> keys;
  std::vector<WORD> slots;
  WORD count;
};

const RecordingCase kRecordings[] = {
    {{{kCtrl}, {kAlt}, {'T'}}, {17, 18, 84, 0}, 2},
    {{{kAlt}, {kCtrl}, {'T'}}, {18, 17, 84, 0}, 2},           // the order pressed is kept
    {{{kCtrl}, {kShift}, {'A'}}, {17, 16, 65, 0}, 2},
    {{{kCtrl}, {kAlt}, {kShift}, {'X'}}, {17, 18, 16, 88}, 3},
    {{{kCtrl}, {kCtrl}, {kCtrl}, {'T'}}, {17, 84, 0, 0}, 1},  // a repeating Ctrl counts once
    {{{kCtrl}, {kAlt}, Up(kAlt), {'T'}}, {17, 18, 84, 0}, 2}, // releases do not count
    {{{VK_F5}}, {116, 0, 0, 0}, 0},                           // a function key alone
    {{{kShift}, {VK_F5}}, {116, 0, 0, 0}, 0},
    {{{kCtrl}, {VK_F5}}, {17, 116, 0, 0}, 1},
    // No hot key: the keys recorded so far are cleared, so none of them fires on its own.
    {{{kShift}, {'A'}}, {0, 0, 0, 0}, 0},
    {{{'A'}}, {0, 0, 0, 0}, 0},
    {{{kCtrl}, {VK_TAB}}, {0, 0, 0, 0}, 0},
    {{{kCtrl}, {kAlt}, {VK_CAPITAL}}, {0, 0, 0, 0}, 0},
    {{{kCtrl}, {VK_PAUSE}}, {0, 0, 0, 0}, 0},
    {{{kAlt}, {VK_PRINT}}, {0, 0, 0, 0}, 0},
};

TEST_F(HotKeys, RecordingInTheClientItself) {
  for (const RecordingCase& c : kRecordings) {
    SetHotKey({}, 0);
    Client(kCall, kStart);
    for (const Key& k : c.keys) Client(kKey, k.key, k.down);
    EXPECT_EQ(Slots(), c.slots) << Describe(c.keys);
    EXPECT_EQ(Client(kCall, kEnd), c.count) << Describe(c.keys);
    for (WORD key : {kCtrl, kAlt, kShift}) Client(kKey, key, 0);
  }
}

TEST_F(HotKeys, RecordingInAnotherTaskSwallowsEveryPressUntilTheFinalKey) {
  Client(kCall, kStart);
  Press({{kCtrl}, {kAlt}, {'T'}});
  EXPECT_TRUE(inbox.keys_down.empty());
  EXPECT_EQ(Slots(), (std::vector<WORD>{17, 18, 84, 0}));
  EXPECT_EQ(Client(kCall, kEnd), 2);
  ReleaseAll();
  Press({{'B'}, Up('B')});  // the recording has ended: keys pass again
  EXPECT_EQ(inbox.keys_down, std::vector<WPARAM>{'B'});
  EXPECT_EQ(Commands(), 0);

  // Ended by the client before a final key: the keys pressed after it pass.
  Client(kCall, kStart);
  Press({{kShift}});
  EXPECT_EQ(Client(kCall, kEnd), 1);
  Press({{'C'}});
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{'B', 'C'}));
}

struct RecognitionCase {
  const char* what;
  std::vector<Key> keys;
  LRESULT fires;
  std::vector<WPARAM> reach;  // the keys that reach the application
};

TEST_F(HotKeys, RecognitionInAnotherTask) {
  const RecognitionCase cases[] = {
      {"in order", {{kCtrl}, {kAlt}, {'T'}}, 1, {kCtrl, kAlt}},
      {"Alt released before T", {{kCtrl}, {kAlt}, Up(kAlt), {'T'}}, 0, {kCtrl, kAlt, 'T'}},
      {"Alt before Ctrl", {{kAlt}, {kCtrl}, {'T'}}, 0, {kAlt, kCtrl, 'T'}},
      {"held keys repeating", {{kCtrl}, {kCtrl}, {kAlt}, {kAlt}, {kCtrl}, {'T'}}, 1,
       {kCtrl, kCtrl, kAlt, kAlt, kCtrl}},
      {"another key between", {{kCtrl}, {kAlt}, {'X'}, {'T'}}, 0, {kCtrl, kAlt, 'X', 'T'}},
      {"T alone", {{'T'}}, 0, {'T'}},
      {"twice, T held the second time", {{kCtrl}, {kAlt}, {'T'}, Up('T'), {'T'}, {'T'}}, 1,
       {kCtrl, kAlt, 'T', 'T'}},
  };
  SetHotKey({17, 18, 84}, 2);
  for (const RecognitionCase& c : cases) {
    inbox.keys_down.clear();
    const LRESULT before = Commands();
    Press(c.keys);
    Press({Up(kCtrl), Up(kAlt), Up('T')});
    EXPECT_EQ(Commands() - before, c.fires) << c.what;
    EXPECT_EQ(inbox.keys_down, c.reach) << c.what;
  }
}

TEST_F(HotKeys, AFunctionKeyAloneFiresAndARecordingThatFailedFiresNothing) {
  SetHotKey({VK_F5}, 0);
  Press({{VK_F5}, Up(VK_F5), {VK_F6}});
  EXPECT_EQ(Commands(), 1);
  EXPECT_EQ(inbox.keys_down, std::vector<WPARAM>{VK_F6});

  // Ctrl and then Tab: no hot key is left, and Ctrl alone does not fire.
  Client(kCall, kStart);
  Press({{kCtrl}, {VK_TAB}});
  EXPECT_EQ(Client(kCall, kEnd), 0);
  ReleaseAll();
  inbox.keys_down.clear();
  Press({{kCtrl}, Up(kCtrl), {VK_F5}});
  EXPECT_EQ(Commands(), 1);
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{kCtrl, VK_F5}));
}

TEST_F(HotKeys, InTheClientItselfTheHotKeyDoesNothing) {
  SetHotKey({17, 18, 84}, 2);
  for (const Key& k : std::vector<Key>{{kCtrl}, {kAlt}, {'T'}}) Client(kKey, k.key, k.down);
  EXPECT_EQ(Commands(), 0);
  // Its held keys, released there, do not carry a match over into another task.
  for (const Key& k : std::vector<Key>{{kCtrl}, {kAlt}, Up(kAlt)}) Client(kKey, k.key, k.down);
  Press({{'T'}});
  EXPECT_EQ(Commands(), 0);
}

TEST_F(HotKeys, AfterTerminateOrTheClientsEndKeysPass) {
  SetHotKey({17, 18, 84}, 2);
  Client(kCall, kTerminate);
  Press({{kCtrl}, {kAlt}, {'T'}});
  EXPECT_EQ(Commands(), 0);
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{kCtrl, kAlt, 'T'}));
  ReleaseAll();

  // A new client installs the hook again; killed, its hook lets every key pass.
  KillClient();
  inbox = Inbox{};
  ASSERT_TRUE(StartClient());
  SetHotKey({17, 18, 84}, 2);
  Press({{kCtrl}, {kAlt}, {'T'}});
  EXPECT_EQ(Commands(), 1);
  ReleaseAll();
  KillClient();
  inbox.keys_down.clear();
  Press({{kCtrl}, {kAlt}, {'T'}});
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{kCtrl, kAlt, 'T'}));
}

// The state on the desktop outlives a client: the next one starts with no hot key, and not
// in the recording its killed predecessor left running.
TEST_F(HotKeys, ANewClientStartsWithNoHotKeyAndNoRecording) {
  SetHotKey({17, 18, 84}, 2);
  Client(kCall, kStart);
  KillClient();
  inbox = Inbox{};
  ASSERT_TRUE(StartClient());
  EXPECT_EQ(Slots(), (std::vector<WORD>{0, 0, 0, 0}));
  Press({{'B'}, Up('B'), {kCtrl}, {kAlt}, {'T'}});
  EXPECT_EQ(inbox.keys_down, (std::vector<WPARAM>{'B', kCtrl, kAlt, 'T'}));
  EXPECT_EQ(Commands(), 0);
}

// Another desktop program in a real terminal: tmux types Ctrl+Alt+T into the testbed, whose
// terminal back end runs the chain on it, and the client gets its command.
TEST_F(HotKeys, CtrlAltTTypedIntoAProgramInATerminalReachesTheClient) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  SetHotKey({17, 18, 84}, 2);
  const std::string socket = "keywatch-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  struct Server {
    std::string kill;
    ~Server() { std::system(kill.c_str()); }
  } server{tmux + "kill-server 2>/dev/null"};
  unsetenv("TMUX");
  const std::string start = tmux + "new-session -d -s app -x 80 -y 25 'env TALVO_DESKTOP=" + desktop_ +
                            " LC_ALL=C.UTF-8 timeout 60 " + TESTBED + "'";
  ASSERT_EQ(std::system(start.c_str()), 0);
  auto screen_shows = [&](const char* text) {
    std::string command = tmux + "capture-pane -p -t app 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string screen;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) screen.append(buffer, n);
    pclose(pipe);
    return screen.find(text) != std::string::npos;
  };
  ASSERT_TRUE(platform::headless::RunUntil([&] { return screen_shows("No name yet."); }, 10000));
  ASSERT_EQ(std::system((tmux + "send-keys -t app C-M-t").c_str()), 0);
  EXPECT_TRUE(platform::headless::RunUntil([] { return inbox.fired == 1; }, 10000));
}

// X applications' keys under Xvfb: an X window logs the keys it gets, xdotool presses them,
// and talvo-keywatch, started by the client's INITHOTKEY, runs the hook on them.
class HotKeysUnderX : public HotKeys {
 protected:
  // Arguments of the X window that logs the keys.
  virtual const char* LoggerArgument() const { return nullptr; }
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no " << tool;
    if (!fs::exists(ProgramBeside("../app/talvo-keywatch"))) GTEST_SKIP() << "built without X";
    int number[2], lines[2];
    ASSERT_EQ(pipe(number), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      close(number[0]);
      const std::string fd = std::to_string(number[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(number[1]);
    // Xvfb says its number once it is up, and the end of the line separately: the pipe stays
    // open until the test ends, or a write of Xvfb's into a closed pipe would end it.
    display_number_ = number[0];
    std::string said;
    for (char c; said.find('\n') == std::string::npos && read(display_number_, &c, 1) == 1;) said += c;
    ASSERT_NE(said.find('\n'), std::string::npos);
    display_ = ":" + said.substr(0, said.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_EQ(pipe(lines), 0);
    logger_ = fork();
    if (logger_ == 0) {
      dup2(lines[1], 1);
      const std::string program = ProgramBeside("x_key_logger");
      execl(program.c_str(), program.c_str(), LoggerArgument(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(lines[1]);
    lines_ = lines[0];
    fcntl(lines_, F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(platform::headless::RunUntil([this] { return NextLine("ready"); }, 10000));
    // The client starts the X key source from beside the library it loaded.
    fs::copy_file(ProgramBeside("../app/talvo-keywatch"), drives_.c() / "talvo-keywatch");
    HotKeys::SetUp();
    area_ = reinterpret_cast<WORD*>(GetSharedData("KEYWATCH", 26));
    ASSERT_NE(area_, nullptr);
  }
  void TearDown() override {
    HotKeys::TearDown();
    for (pid_t* pid : {&logger_, &xvfb_})
      if (*pid > 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    for (int fd : {lines_, display_number_})
      if (fd >= 0) close(fd);
    unsetenv("DISPLAY");
  }

  // Reads the logger's lines up to `marker`; true once it has come. The lines before it are
  // in seen_.
  bool NextLine(const std::string& marker) {
    char buffer[256];
    for (ssize_t n; (n = read(lines_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, n);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line == marker) return true;
      seen_.push_back(line);
    }
    return false;
  }
  // The keys the X window got up to a press of the marker key x, which this sends last.
  std::vector<std::string> KeysSeen() {
    seen_.clear();
    Xdotool("key x");
    platform::headless::RunUntil([this] { return NextLine("x"); }, 10000);
    return seen_;
  }
  void Xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
  }
  bool WaitWord(int field, WORD value) {
    return platform::headless::RunUntil([&] { return ReadSharedWord(&area_[field]) == value; }, 10000);
  }
  pid_t XSource() {
    std::ifstream children("/proc/" + std::to_string(client_) + "/task/" + std::to_string(client_) +
                           "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }

  pid_t xvfb_ = 0, logger_ = 0;
  int lines_ = -1, display_number_ = -1;
  std::string pending_;
  std::vector<std::string> seen_;
  WORD* area_ = nullptr;
};

TEST_F(HotKeysUnderX, RecognitionRecordingAndTheClientsEnd) {
  const std::vector<std::string> held = {"Control_L", "Alt_L"};
  SetHotKey({17, 18, 84}, 2);
  ASSERT_TRUE(platform::headless::RunUntil([&] { return ReadSharedWord(&area_[11]) != 0; }, 10000));

  Xdotool("keydown ctrl keydown alt key t keyup alt keyup ctrl");
  EXPECT_TRUE(platform::headless::RunUntil([] { return inbox.fired == 1; }, 10000));
  EXPECT_EQ(KeysSeen(), held);  // T was discarded
  Xdotool("keydown alt keydown ctrl key t keyup ctrl keyup alt");  // Alt before Ctrl
  EXPECT_EQ(KeysSeen(), (std::vector<std::string>{"Alt_L", "Control_L", "t"}));
  // Alt released before T: the match starts over, and Alt alone does not begin it.
  Xdotool("keydown ctrl keydown alt keyup alt keydown alt key t keyup alt keyup ctrl");
  EXPECT_EQ(KeysSeen(), (std::vector<std::string>{"Control_L", "Alt_L", "Alt_L", "t"}));
  EXPECT_EQ(Commands(), 1);
  Xdotool("key t");
  EXPECT_EQ(KeysSeen(), std::vector<std::string>{"t"});

  // A recording: no key reaches the window.
  Client(kCall, kStart);
  ASSERT_TRUE(WaitWord(12, 1));
  Xdotool("keydown ctrl keydown shift key y keyup shift keyup ctrl");
  ASSERT_TRUE(WaitWord(12, 0));
  EXPECT_EQ(Slots(), (std::vector<WORD>{17, 16, 'Y', 0}));
  EXPECT_EQ(Client(kCall, kEnd), 2);
  EXPECT_TRUE(KeysSeen().empty());

  // After kill -9 of the client its X key source ends with its grab, and the window gets
  // Ctrl+Alt+T.
  SetHotKey({17, 18, 84}, 2);
  const pid_t source = XSource();
  ASSERT_GT(source, 0);
  KillClient();
  ASSERT_TRUE(platform::headless::RunUntil([source] { return kill(source, 0) != 0; }, 10000));
  Xdotool("keydown ctrl keydown alt key t keyup alt keyup ctrl");
  EXPECT_EQ(KeysSeen(), (std::vector<std::string>{"Control_L", "Alt_L", "t"}));
}

// TERMINATEHOTKEY ends the X key source at once, and with it its grab.
TEST_F(HotKeysUnderX, TerminateEndsTheXKeySource) {
  SetHotKey({17, 18, 84}, 2);
  ASSERT_TRUE(platform::headless::RunUntil([&] { return ReadSharedWord(&area_[11]) != 0; }, 10000));
  const pid_t source = XSource();
  ASSERT_GT(source, 0);
  EXPECT_EQ(Client(kCall, kTerminate), 0);
  EXPECT_NE(kill(source, 0), 0);  // ended and reaped by the client
  Xdotool("keydown ctrl keydown alt key t keyup alt keyup ctrl");
  EXPECT_EQ(KeysSeen(), (std::vector<std::string>{"Control_L", "Alt_L", "t"}));
}

// Another X client holds Ctrl+Alt+T: the X key source cannot grab it, and the hot key works
// on in the other tasks of the desktop.
class HotKeysUnderXWithTheKeyTaken : public HotKeysUnderX {
 protected:
  const char* LoggerArgument() const override { return "grab"; }
};

TEST_F(HotKeysUnderXWithTheKeyTaken, TheRefusedGrabLeavesTheOtherKeySourcesWorking) {
  SetHotKey({17, 18, 84}, 2);
  ASSERT_TRUE(WaitWord(11, 0xFFFF));
  Press({{kCtrl}, {kAlt}, {'T'}});
  EXPECT_TRUE(platform::headless::RunUntil([] { return inbox.fired == 1; }, 10000));
}

}  // namespace

// The desktop session with real tasks: the test process joins a private desktop and starts
// task programs (desktop_task_main, through the program entry) that join it too.
#include "platform/user/desktop_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/kernel/bytes.h"
#include "platform/user/user.h"
#include "tests/desktop_task.h"
#include "transport/protocol_rules.h"

namespace {

using namespace desktop_task;

struct Task {
  pid_t pid = 0;
  HWND window = 0;
};

// What the test's own window has been told.
struct Inbox {
  std::vector<Task> ready;
  std::map<HWND, int> seen;  // kSeen per sender; the test's own window counts as 0
  std::vector<std::pair<HWND, LPARAM>> acks;
  ATOM posted_answer = 0;
};
Inbox inbox;

LRESULT TestProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kReady:
      inbox.ready.push_back(Task{static_cast<pid_t>(lparam), static_cast<HWND>(wparam)});
      return 1;
    case kBroadcast:
      ++inbox.seen[0];
      return 1;
    case kSeen:
      ++inbox.seen[static_cast<HWND>(wparam)];
      return 1;
    case kPostedAnswer:
      inbox.posted_answer = static_cast<ATOM>(lparam);
      return 0;
    case WM_DDE_ACK:
      inbox.acks.emplace_back(static_cast<HWND>(wparam), lparam);
      return 0;
  }
  return DefWindowProc(window, message, wparam, lparam);
}

std::string TaskProgram() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/desktop_task";
}

// Kills every task still running when a test takes too long, which also releases a send
// that waits on one of them, so that a fault fails the test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(std::vector<pid_t>* pids) : pids_(pids) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
        fired_ = true;
        for (pid_t pid : *pids_) kill(pid, SIGKILL);
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::vector<pid_t>* pids_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talvo-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    RegisterDispatcherMessageRules();
    ASSERT_EQ(platform::user::JoinDesktopSession({dir_ + "/desktop"}), DESKTOP_OK);
    platform::headless::Install();
    inbox = Inbox{};
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = "DesktopTest";
    RegisterClass(&wc);
    window_ = CreateWindow("DesktopTest", "Test", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0);
    watchdog_ = std::make_unique<Watchdog>(&pids_);
  }
  void TearDown() override {
    for (const Task& task : inbox.ready) PostMessage(task.window, WM_CLOSE, 0, 0);
    for (pid_t pid : pids_) {
      if (!Reap(pid, 5000)) {
        kill(pid, SIGKILL);
        Reap(pid, 5000);
      }
    }
    EXPECT_FALSE(watchdog_->fired());
    watchdog_.reset();
    DestroyWindow(window_);
    platform::user::LeaveDesktopSession();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Starts `count` tasks and waits until each has said its window.
  std::vector<Task> StartTasks(size_t count) {
    size_t before = inbox.ready.size();
    // The tasks inherit the setting; nothing is allocated between fork and exec.
    setenv("TALVO_DESKTOP", (dir_ + "/desktop").c_str(), 1);
    const std::string program = TaskProgram();
    const std::string handle = std::to_string(window_);
    for (size_t i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        execl(program.c_str(), program.c_str(), handle.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      pids_.push_back(pid);
    }
    bool all = platform::headless::RunUntil([&] { return inbox.ready.size() == before + count; }, 10000);
    EXPECT_TRUE(all) << "tasks ready: " << inbox.ready.size() - before << " of " << count;
    return std::vector<Task>(inbox.ready.begin() + static_cast<long>(before), inbox.ready.end());
  }

  // Handles messages meanwhile; true when the process has ended (and was reaped before).
  bool Reap(pid_t pid, int timeout_ms) {
    int status = 0;
    return platform::headless::RunUntil(
        [&] {
          pid_t reaped = waitpid(pid, &status, WNOHANG);
          return reaped == pid || (reaped < 0 && errno == ECHILD);
        },
        timeout_ms);
  }

  std::string dir_;
  HWND window_ = 0;
  std::vector<pid_t> pids_;
  std::unique_ptr<Watchdog> watchdog_;
};

std::string AtomText(ATOM atom) {
  char name[256] = {};
  GlobalGetAtomName(atom, name, sizeof name);
  return name;
}

TEST_F(DesktopSession, ABroadcastReachesEveryTopLevelWindowOfEveryTaskOnce) {
  std::vector<Task> tasks = StartTasks(3);
  ASSERT_EQ(tasks.size(), 3u);
  for (const Task& task : tasks) EXPECT_TRUE(IsWindow(task.window));

  // Sent: each task answers with a send of its own while the test is inside its broadcast.
  SendMessage(HWND_BROADCAST, kBroadcast, window_, 0);
  EXPECT_EQ(inbox.seen.size(), 4u);
  for (const Task& task : tasks) EXPECT_EQ(inbox.seen[task.window], 1) << task.window;
  EXPECT_EQ(inbox.seen[0], 1);

  // Posted: the answers are posts that arrive later; none twice.
  inbox.seen.clear();
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, kBroadcast, window_, 0));
  platform::headless::RunUntil([] { return inbox.seen.size() == 4; }, 10000);
  platform::headless::RunUntil([] { return false; }, 200);
  EXPECT_EQ(inbox.seen.size(), 4u);
  for (auto [window, count] : inbox.seen) EXPECT_EQ(count, 1) << window;
}

TEST_F(DesktopSession, AnInitiateIsAnsweredBySendsBackDuringTheInitiatorsOwnSend) {
  std::vector<Task> tasks = StartTasks(2);
  ASSERT_EQ(tasks.size(), 2u);
  ATOM application = GlobalAddAtom("TALVO"), topic = GlobalAddAtom("SYSTEM");
  ASSERT_NE(application, 0);
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, window_, MAKELPARAM(application, topic));
  // Both acknowledgements came in while the broadcast was being sent, naming the same atoms.
  ASSERT_EQ(inbox.acks.size(), 2u);
  for (auto [sender, lparam] : inbox.acks) {
    EXPECT_TRUE(sender == tasks[0].window || sender == tasks[1].window);
    EXPECT_EQ(static_cast<uint32_t>(lparam), static_cast<uint32_t>(MAKELPARAM(application, topic)));
  }
  // The tasks see the test's atoms, and the test sees theirs.
  ATOM shared = GlobalAddAtom("Talvo Shared Name");
  EXPECT_EQ(SendMessage(tasks[0].window, kFindAtom, 0, shared), shared);
  GlobalDeleteAtom(shared);
  EXPECT_EQ(SendMessage(tasks[0].window, kFindAtom, 0, shared), 0);
}

TEST_F(DesktopSession, TheDispatcherBlockTravelsInAndBackWithTheReply) {
  std::vector<Task> tasks = StartTasks(1);
  ASSERT_EQ(tasks.size(), 1u);
  BYTE block[kBlockSize] = {};
  std::strcpy(reinterpret_cast<char*>(block + 10), "send mail");
  EXPECT_EQ(SendMessage(tasks[0].window, DISPATCHER_MESSAGE, kPlainCommand, reinterpret_cast<LPARAM>(block)), 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 10), "send mail");
  EXPECT_STREQ(reinterpret_cast<const char*>(block + 100), "done: send mail");

  // A block the receiver puts in the route field arrives as a block of this task's own.
  BYTE route[kBlockSize] = {};
  EXPECT_EQ(SendMessage(tasks[0].window, DISPATCHER_MESSAGE, kFindRoute, reinterpret_cast<LPARAM>(route)), 1);
  HGLOBAL found = bytes::GetU16(route + block::kRouteHandle);
  ASSERT_NE(found, 0);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(found)), "ROUTE-A");
  GlobalUnlock(found);
  EXPECT_EQ(GlobalFree(found), 0);

  // Posted, the block waits in the task's queue with the message.
  BYTE posted[kBlockSize] = {};
  std::strcpy(reinterpret_cast<char*>(posted + 10), "posted command");
  EXPECT_TRUE(PostMessage(tasks[0].window, DISPATCHER_MESSAGE, kPlainCommand, reinterpret_cast<LPARAM>(posted)));
  std::memset(posted, 0, sizeof posted);
  ASSERT_TRUE(platform::headless::RunUntil([] { return inbox.posted_answer != 0; }, 10000));
  EXPECT_EQ(AtomText(inbox.posted_answer), "posted command");
}

TEST_F(DesktopSession, TheClipboardIsSharedBetweenTasks) {
  std::vector<Task> tasks = StartTasks(1);
  ASSERT_EQ(tasks.size(), 1u);
  const char text[] = "Hello from the test";
  ASSERT_TRUE(OpenClipboard(window_));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GHND, sizeof text);
  std::memcpy(GlobalLock(block), text, sizeof text);
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(CF_TEXT, block), 0);
  // Open here: the other task cannot have it.
  EXPECT_EQ(SendMessage(tasks[0].window, kReadClipboard, 0, 0), 0);
  CloseClipboard();
  EXPECT_EQ(AtomText(static_cast<ATOM>(SendMessage(tasks[0].window, kReadClipboard, 0, 0))), text);

  ATOM written = GlobalAddAtom("Text of the task");
  EXPECT_EQ(SendMessage(tasks[0].window, kWriteClipboard, 0, written), 1);
  EXPECT_EQ(GetClipboardOwner(), tasks[0].window);
  ASSERT_TRUE(OpenClipboard(window_));
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), CF_BITMAP);
  HGLOBAL got = GetClipboardData(CF_TEXT);
  ASSERT_NE(got, 0);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "Text of the task");
  GlobalUnlock(got);
  HBITMAP bitmap = GetClipboardData(CF_BITMAP);
  BITMAP description{};
  ASSERT_NE(GetObject(bitmap, sizeof description, &description), 0);
  EXPECT_EQ(description.bmWidth, kBitmapWidth);
  EXPECT_EQ(description.bmHeight, kBitmapHeight);
  BYTE bits[4] = {};
  EXPECT_EQ(GetBitmapBits(bitmap, sizeof bits, bits), 4);
  EXPECT_EQ(std::memcmp(bits, kBitmapBits, sizeof bits), 0);
  CloseClipboard();
}

TEST_F(DesktopSession, ACrashedTaskReleasesItsSenderAndItsWindowsAreGone) {
  std::vector<Task> tasks = StartTasks(2);
  ASSERT_EQ(tasks.size(), 2u);
  // A live task's answer counts as handled.
  LRESULT result = 7;
  EXPECT_TRUE(SendMessageChecked(tasks[1].window, kFindAtom, 0, 0, &result));
  // The task ends while this one waits for its answer: the send returns 0 and says it failed.
  result = 7;
  EXPECT_FALSE(SendMessageChecked(tasks[0].window, kDie, 0, 0, &result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(Reap(tasks[0].pid, 5000));
  EXPECT_FALSE(IsWindow(tasks[0].window));
  EXPECT_EQ(SendMessage(tasks[0].window, kDie, 0, 0), 0);

  EXPECT_TRUE(IsWindow(tasks[1].window));
  kill(tasks[1].pid, SIGKILL);
  ASSERT_TRUE(Reap(tasks[1].pid, 5000));
  EXPECT_FALSE(IsWindow(tasks[1].window));
  EXPECT_EQ(SendMessage(tasks[1].window, kFindAtom, 0, 0), 0);
  EXPECT_FALSE(SendMessageChecked(tasks[1].window, kFindAtom, 0, 0, &result));
  EXPECT_FALSE(PostMessage(tasks[1].window, WM_CLOSE, 0, 0));
}

}  // namespace

// What the window manager does for the desktop session, in one process: queued messages of
// other tasks keep their pointee alive, descriptor sources, and the process's own atoms.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "platform/user/event_sources.h"
#include "platform/user/user.h"
#include "platform/user/window_manager.h"

namespace hl = platform::headless;

namespace {

std::weak_ptr<const void> watched;
std::vector<std::string> seen;

LRESULT WatchingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 1) {
    seen.push_back(std::string(reinterpret_cast<const char*>(lparam)) + (watched.expired() ? " gone" : " alive"));
    if (wparam == 1) {
      // A loop inside the handling (a modal dialog's) takes other messages meanwhile.
      PostMessage(window, WM_USER + 2, 0, 0);
      MSG msg;
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      seen.push_back(std::string("after nested loop") + (watched.expired() ? " gone" : " alive"));
    }
    return 0;
  }
  if (message == WM_USER + 2) return 0;
  return DefWindowProc(window, message, wparam, lparam);
}

class ForeignMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = WatchingProc;
      wc.lpszClassName = "Watching";
      registered = RegisterClass(&wc) != 0;
    }
    window_ = CreateWindow("Watching", "W", WS_OVERLAPPEDWINDOW, 0, 0, 80, 48, 0, 0, 0, nullptr);
    seen.clear();
    hl::SetWatchdog(5000);
  }
  void TearDown() override {
    EXPECT_FALSE(hl::WatchdogFired());
    hl::SetWatchdog(0);
    DestroyWindow(window_);
  }
  HWND window_ = 0;
};

TEST_F(ForeignMessages, APostsPointeeLivesUntilItHasBeenHandled) {
  for (WPARAM nested : {0, 1}) {
    seen.clear();
    auto text = std::make_shared<std::string>("pointee");
    watched = text;
    LPARAM lparam = reinterpret_cast<LPARAM>(text->c_str());
    platform::user::QueueForeignPost(window_, WM_USER + 1, nested, lparam, std::move(text));
    ASSERT_FALSE(watched.expired());
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    DispatchMessage(&msg);
    EXPECT_FALSE(watched.expired());  // the program may still look at msg
    // The next message taken at this level means the last one is done with.
    PostMessage(window_, WM_USER + 2, 0, 0);
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_TRUE(watched.expired());
    if (nested)
      EXPECT_EQ(seen, (std::vector<std::string>{"pointee alive", "after nested loop alive"}));
    else
      EXPECT_EQ(seen, std::vector<std::string>{"pointee alive"});
  }
  // A window that has gone by then gets nothing, and the pointee goes at once.
  auto text = std::make_shared<std::string>("late");
  watched = text;
  platform::user::QueueForeignPost(0x7777, WM_USER + 1, 0, 0, std::move(text));
  EXPECT_TRUE(watched.expired());
}

TEST_F(ForeignMessages, ADescriptorSourceIsAskedBeforeEveryWaitAndCalledOncePerWait) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  std::vector<int> descriptors{a[0]};
  int asked = 0, called = 0;
  int id = platform::user::AddDescriptorSource(
      [&] {
        ++asked;
        return descriptors;
      },
      [&] { ++called; });
  EXPECT_EQ(platform::user::WaitForEvents(0), 0);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  EXPECT_EQ(platform::user::WaitForEvents(0), 0);  // b is not among its descriptors yet
  descriptors.push_back(b[0]);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  EXPECT_EQ(platform::user::WaitForEvents(0), 1);  // both ready, one call
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(called, 1);
  platform::user::RemoveEventSource(id);
  EXPECT_EQ(platform::user::WaitForEvents(0), 0);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST(LocalAtoms, NamesCountReferencesAndValuesAreGivenAgain) {
  ATOM first = GlobalAddAtom("Talvo Topic");
  ASSERT_GE(first, 0xC000);
  EXPECT_EQ(GlobalAddAtom("TALVO topic"), first);  // letter case aside, the same name
  EXPECT_EQ(GlobalFindAtom("talvo TOPIC"), first);
  char name[8];
  EXPECT_EQ(GlobalGetAtomName(first, name, sizeof name), 7u);  // cut to the buffer
  EXPECT_STREQ(name, "Talvo T");
  EXPECT_EQ(GlobalDeleteAtom(first), 0);
  EXPECT_EQ(GlobalFindAtom("Talvo Topic"), first);  // one reference is left
  EXPECT_EQ(GlobalDeleteAtom(first), 0);
  EXPECT_EQ(GlobalFindAtom("Talvo Topic"), 0);
  EXPECT_EQ(GlobalDeleteAtom(first), first);
  EXPECT_EQ(GlobalGetAtomName(first, name, sizeof name), 0u);
  EXPECT_EQ(GlobalAddAtom("Another"), first);
  GlobalDeleteAtom(first);
  EXPECT_EQ(GlobalAddAtom(""), 0);
  EXPECT_EQ(GlobalAddAtom(std::string(256, 'a').c_str()), 0);
  EXPECT_NE(GlobalAddAtom(std::string(255, 'a').c_str()), 0);
}

}  // namespace

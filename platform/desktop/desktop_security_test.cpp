// Only processes of the desktop's user take part, and a peer that breaks the frame format
// loses its connection without harming the task.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

#include "platform/desktop/desktop.h"
#include "platform/desktop/peer_check.h"
#include "platform/desktop/test_tasks.h"
#include "platform/desktop/wire.h"

namespace platform::desktop {
namespace {

using testing::Channel;
using testing::ChildTask;
using testing::PumpUntil;
using testing::TempDesktop;

constexpr UINT kProbe = 0x0400;
// Serves as both the group and the user id when the child gives up root. No account has to exist
// for it, since setgid and setuid take plain numbers.
constexpr uid_t kNobody = 65534;

// Finds the listening socket by its "task-" prefix and returns the first match in directory order,
// which is unspecified, so the result is definite only while one task has joined. An empty string
// means that there was none.
std::string TaskSocket(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind("task-", 0) == 0) return entry.path().string();
  }
  return "";
}

// Returns a connected descriptor that the caller must close, or -1. The failure branch closes the
// socket first, so nothing leaks when a refusal is the expected result.
int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and the copy stops one byte short, so the path stays terminated; a
  // path that does not fit is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void PutAll(int fd, const Bytes& data) { ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size())); }

Frame Hello(const TaskId& task) {
  Frame hello;
  hello.kind = FrameKind::kHello;
  hello.task = task;
  return hello;
}

Frame Post(HWND window) {
  Frame post;
  post.kind = FrameKind::kPost;
  post.window = window;
  post.message = kProbe;
  return post;
}

// True when the other end closed the connection within the time the task was pumped.
bool ClosedByTask(Desktop& desktop, int fd) {
  // Only end of file counts as closed: a byte from the task or a read error ends the pumping with
  // false. While poll reports nothing, the desktop keeps running, because the closing happens in
  // this same thread.
  bool closed = false;
  PumpUntil(desktop, [&] {
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, 0) <= 0) return false;
    char byte;
    closed = read(fd, &byte, 1) == 0;
    return true;
  }, 3000);
  return closed;
}

TEST(DesktopSecurity, PeerOfAnotherUserMayNotJoin) {
  EXPECT_TRUE(PeerMayJoin(PeerCredentials{42, 1000, 1000}, 1000));
  // The second field decides: 1001 is refused although the third still matches 1000.
  EXPECT_FALSE(PeerMayJoin(PeerCredentials{42, 1001, 1000}, 1000));
  EXPECT_FALSE(PeerMayJoin(PeerCredentials{42, 0, 0}, 1000)) << "not even the superuser";
  EXPECT_FALSE(PeerMayJoin(PeerCredentials{0, 1000, 1000}, 1000)) << "no process behind it";
}

TEST(DesktopSecurity, ProcessOfAnotherUserCannotJoinConnectOrSend) {
  if (geteuid() != 0) GTEST_SKIP() << "running a child as another user needs the superuser";
  TempDesktop temp;
  // Search permission on the root lets the other user get as far as the desktop directory, so the
  // refusals below come from that directory and not from its parent.
  chmod(temp.root().c_str(), 0711);  // the desktop directory itself stays 0700
  std::unique_ptr<Desktop> desktop;
  ASSERT_EQ(Desktop::Join(temp.options(), &desktop), DESKTOP_OK);
  HWND window = desktop->AllocateWindow(true);
  int deliveries = 0;
  desktop->SetDeliveryHandler([&](const Delivery&) -> LRESULT { return ++deliveries; });
  std::string socket_path = TaskSocket(temp.path());
  ASSERT_FALSE(socket_path.empty());
  // Leave only the peer check in the way once the directory is bypassed.
  chmod(socket_path.c_str(), 0666);

  ChildTask stranger([&](Channel&) {
    // Opened while still root, because the path is out of reach afterwards. The group must change
    // before the user, since setgid needs the privilege that setuid gives up. Each exit code marks
    // the step that failed, and 20 makes the parent skip.
    int path_fd = open(socket_path.c_str(), O_PATH | O_CLOEXEC);
    if (path_fd < 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 10;
    // A change of user clears the dumpable flag, which leaves /proc/self owned by root and closed
    // to the new user.
    prctl(PR_SET_DUMPABLE, 1);  // so that /proc/self/fd stays usable after the change of user
    std::unique_ptr<Desktop> joined;
    if (Desktop::Join(temp.options(), &joined) != DESKTOP_E_UNSAFE_DIRECTORY) return 11;
    if (ConnectTo(socket_path) >= 0) return 12;
    if (errno != EACCES) return 13;
    // The /proc link leads straight to the socket without a walk through the 0700 directory, and
    // mode 0666 permits the connect, so the task itself has to turn this peer away.
    int fd = ConnectTo("/proc/self/fd/" + std::to_string(path_fd));
    if (fd < 0) return 20;
    Bytes hello = EncodeFrame(Hello(SelfTask()));
    Bytes post = EncodeFrame(Post(window));
    // Both frames go out in one send, so the post is already queued behind the hello whatever the
    // task decides about the peer.
    hello.insert(hello.end(), post.begin(), post.end());
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) return 0;  // already closed: fine
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, 5000) <= 0) return 14;
    char byte;
    // End of file and a reset both count as a refusal; a byte of reply gives 15, and silence for
    // five seconds gave 14 above.
    return read(fd, &byte, 1) <= 0 ? 0 : 15;
  });
  int code = -1;
  // The parent has to pump while it waits, or nobody would handle the child's connection and its
  // poll would run out.
  ASSERT_TRUE(PumpUntil(*desktop, [&] { return stranger.Exited(&code); }));
  if (code == 20) GTEST_SKIP() << "the kernel refused the connection through the descriptor";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(deliveries, 0);
}

TEST(DesktopSecurity, MalformedFramesDropTheConnectionAndNothingElse) {
  TempDesktop temp;
  std::unique_ptr<Desktop> desktop;
  ASSERT_EQ(Desktop::Join(temp.options(), &desktop), DESKTOP_OK);
  HWND window = desktop->AllocateWindow(true);
  int deliveries = 0;
  desktop->SetDeliveryHandler([&](const Delivery&) -> LRESULT { return ++deliveries; });
  std::string path = TaskSocket(temp.path());
  Bytes hello = EncodeFrame(Hello(SelfTask()));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes hostile_length = hello;
  // A frame starts with a four-byte length, lowest byte first, so this announces 0xFFFFFFF0 bytes
  // and supplies one. The valid hello in front makes sure that the length is what gets refused.
  hostile_length.insert(hostile_length.end(), {0xF0, 0xFF, 0xFF, 0xFF, 4});
  Bytes garbage_body = hello;
  // The length 3 is honest here and the body complete, so the refusal has to come from decoding
  // the bytes 9, 9, 9.
  garbage_body.insert(garbage_body.end(), {3, 0, 0, 0, 9, 9, 9});
  Bytes lying_hello = EncodeFrame(Hello(TaskId{1, 1}));
  Bytes second_hello = hello;
  second_hello.insert(second_hello.end(), hello.begin(), hello.end());
  const Case cases[] = {
      {"a length beyond every limit", hostile_length},
      {"a body that is no frame", garbage_body},
      {"a message before the hello", EncodeFrame(Post(window))},
      {"a hello naming another process", lying_hello},
      {"a second hello", second_hello},
  };
  // All cases run against the same desktop, so each new connection also shows that the task
  // outlived the one before.
  for (const Case& test : cases) {
    int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    PutAll(fd, test.bytes);
    EXPECT_TRUE(ClosedByTask(*desktop, fd)) << test.name;
    close(fd);
  }
  EXPECT_EQ(deliveries, 0);

  // A stream cut in the middle of a frame delivers nothing; a good one still works.
  int cut = ConnectTo(path);
  Bytes half = hello;
  Bytes post = EncodeFrame(Post(window));
  // Seven bytes are the four of the length and three of the body, so the post stays incomplete
  // when the connection closes.
  half.insert(half.end(), post.begin(), post.begin() + 7);
  PutAll(cut, half);
  close(cut);
  for (int i = 0; i < 5; ++i) desktop->WaitAndProcess(10);
  EXPECT_EQ(deliveries, 0);

  int good = ConnectTo(path);
  // The same hello and post as before, now whole and in one write: the task has to split them and
  // deliver exactly one message.
  Bytes both = hello;
  both.insert(both.end(), post.begin(), post.end());
  PutAll(good, both);
  EXPECT_TRUE(PumpUntil(*desktop, [&] { return deliveries == 1; }));
  close(good);
}

}  // namespace
}  // namespace platform::desktop

// Helpers for tests that run several tasks of one desktop: a private temporary desktop
// directory, and child processes that each join it and talk to the test over pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/desktop/desktop.h"

namespace platform::desktop::testing {

// A fresh desktop directory under /tmp, removed at the end of the test.
class TempDesktop {
 public:
  TempDesktop() {
    char base[] = "/tmp/tdeskXXXXXX";
    root_ = mkdtemp(base);
    path_ = root_ + "/d";
  }
  ~TempDesktop() { std::filesystem::remove_all(root_); }
  const std::string& path() const { return path_; }
  const std::string& root() const { return root_; }
  DesktopOptions options() const { return DesktopOptions{path_}; }

 private:
  std::string root_;
  std::string path_;
};

// Reads and writes 32-bit values over a pipe pair; every read gives up after 10 seconds so a
// fault fails the test instead of hanging it.
class Channel {
 public:
  Channel() = default;
  Channel(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  void Put(uint32_t value) const {
    if (write(write_fd_, &value, sizeof value) != sizeof value) std::_Exit(90);
  }
  // False on timeout or end of stream.
  bool Get(uint32_t* value, int timeout_ms = 10000) const {
    pollfd polled{read_fd_, POLLIN, 0};
    if (poll(&polled, 1, timeout_ms) <= 0) return false;
    return read(read_fd_, value, sizeof *value) == sizeof *value;
  }
  // True when a value is waiting.
  bool Ready() const {
    pollfd polled{read_fd_, POLLIN, 0};
    return poll(&polled, 1, 0) > 0;
  }
  int read_fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// A forked child that runs `body` and exits with its return value. A watchdog alarm ends
// it after 20 seconds. Every descriptor but its pipes is closed in the child, so that it
// holds nothing of the test process's own desktop.
class ChildTask {
 public:
  explicit ChildTask(const std::function<int(Channel&)>& body) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != down[0] && fd != up[1]) close(fd);
      }
      alarm(20);
      Channel channel(down[0], up[1]);
      std::_Exit(body(channel));
    }
    close(down[0]);
    close(up[1]);
    channel_ = Channel(up[0], down[1]);
  }
  ~ChildTask() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Channel& channel() { return channel_; }
  pid_t pid() const { return pid_; }
  // The exit code, or 128 + signal.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() { kill(pid_, SIGKILL); }
  // True once the child has ended, with its exit code as Wait gives it.
  bool Exited(int* code) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  Channel channel_;
};

// Runs the desktop's loop until `done` says so or 10 seconds pass; false on timeout.
inline bool PumpUntil(Desktop& desktop, const std::function<bool()>& done, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (done()) return true;
    desktop.WaitAndProcess(10);
  }
  return done();
}

}  // namespace platform::desktop::testing

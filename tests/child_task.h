// Helpers of the tests that run a task program as a child: the program beside the test's own,
// and a watchdog that kills the child when a test takes too long, so a fault fails the test
// instead of hanging it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace child_task {

inline std::string ProgramBeside(const char* name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/" + name;
}

// Kills *pid (when positive) after 30 seconds unless destroyed before.
class Watchdog {
 public:
  explicit Watchdog(const pid_t* pid) : pid_(pid) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; }) && *pid_ > 0)
        kill(*pid_, SIGKILL);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  const pid_t* pid_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace child_task

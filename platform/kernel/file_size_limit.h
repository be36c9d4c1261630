// For tests: a real short write. While a FileSizeLimit stands, the kernel writes a regular
// file of this process only up to `bytes`: a write that crosses the limit writes the part
// below it and returns that count, the next one fails with EFBIG (SIGXFSZ is ignored
// meanwhile), as a disk that fills up does.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace platform {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

}  // namespace platform

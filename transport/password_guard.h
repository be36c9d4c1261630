// Slows the guessing of passwords through a Dispatcher. After a few wrong passwords in a row
// for one user, each further try is refused unchecked until a delay has passed, a delay that
// doubles with every further failure. Nothing waits: the Dispatcher's one thread answers at
// once, with the wrong-password result, while the user is held back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace transport {

class PasswordGuard {
 public:
  // Milliseconds on a clock that never goes back.
  using Clock = std::function<int64_t()>;

  static constexpr int kFreeFailures = 3;            // wrong passwords before any delay
  static constexpr int64_t kFirstDelayMs = 1000;     // after the kFreeFailures-th
  static constexpr int64_t kLongestDelayMs = 300000;

  // An empty `now` is the steady clock.
  explicit PasswordGuard(Clock now = nullptr);

  // How long `user` must still wait before a password of theirs is checked; 0: check it now.
  int64_t WaitLeft(const std::string& user) const;
  // Records the outcome of a check; a right password forgets the failures. Returns the
  // failures in a row, and in `delay_ms` the wait it starts (0: none).
  int Record(const std::string& user, bool right, int64_t* delay_ms = nullptr);

 private:
  struct Failures {
    int count = 0;
    int64_t until_ms = 0;
  };
  Clock now_;
  std::map<std::string, Failures> failures_;
};

}  // namespace transport

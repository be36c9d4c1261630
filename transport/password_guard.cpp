/*
 * Counts wrong passwords per user in memory and turns the count into a time before which no
 * further try should be checked. The caller asks WaitLeft before a check and reports the outcome
 * to Record after it.
 */
#include "transport/password_guard.h"

#include <algorithm>
#include <chrono>

namespace transport {

PasswordGuard::PasswordGuard(Clock now) : now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

int64_t PasswordGuard::WaitLeft(const std::string& user) const {
  auto found = failures_.find(user);
  if (found == failures_.end()) return 0;
  return std::max<int64_t>(0, found->second.until_ms - now_());
}

int PasswordGuard::Record(const std::string& user, bool right, int64_t* delay_ms) {
  if (delay_ms != nullptr) *delay_ms = 0;
  if (right) {
    failures_.erase(user);
    return 0;
  }
  Failures& failures = failures_[user];
  ++failures.count;
  if (failures.count >= kFreeFailures) {
    // The third failure in a row waits 1000 ms, the fourth 2000, the eleventh 256000; from the
    // twelfth on the longest delay applies. The cap of 20 keeps the shift within 64 bits however
    // high the count goes.
    int doublings = std::min(failures.count - kFreeFailures, 20);
    int64_t delay = std::min(kLongestDelayMs, kFirstDelayMs << doublings);
    failures.until_ms = now_() + delay;
    if (delay_ms != nullptr) *delay_ms = delay;
  }
  return failures.count;
}

}  // namespace transport

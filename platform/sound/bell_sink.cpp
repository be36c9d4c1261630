#include "platform/sound/bell_sink.h"

#include <unistd.h>

namespace platform::sound {

BellSink::BellSink(Ring ring, Clock clock) : ring_(std::move(ring)), clock_(std::move(clock)) {
  if (!ring_) {
    ring_ = [] {
      // A BEL moves no cursor, so it does not disturb a full-screen display.
      [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, "\a", 1);
    };
  }
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch());
    };
  }
}

void BellSink::Tone(double) {
  if (sounding_) return;  // only a change of pitch
  sounding_ = true;
  auto now = clock_();
  if (rung_before_ && now - last_ring_ < kMinimumGap) return;
  rung_before_ = true;
  last_ring_ = now;
  ring_();
}

}  // namespace platform::sound

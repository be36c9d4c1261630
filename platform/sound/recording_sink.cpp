/*
 * Appends each tone change to a list with the clock's reading at that moment; silence is stored as
 * frequency 0.
 */
#include "platform/sound/recording_sink.h"

namespace platform::sound {

RecordingSink::RecordingSink(Clock clock) : clock_(std::move(clock)) {
  // An empty std::function throws when called, so one is put in place before Record can run.
  if (!clock_) {
    auto start = std::chrono::steady_clock::now();
    clock_ = [start] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
  }
}

void RecordingSink::Record(double frequency_hz) { events_.push_back({clock_(), frequency_hz}); }

}  // namespace platform::sound

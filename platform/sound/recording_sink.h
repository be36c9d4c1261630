// A sink that keeps every tone change with its time, for tests and for scripted runs.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/sound/sound_sink.h"

namespace platform::sound {

struct SoundEvent {
  std::chrono::milliseconds time;  // since the sink was made
  double frequency_hz;             // 0 = silence
};

class RecordingSink : public SoundSink {
 public:
  using Clock = std::function<std::chrono::milliseconds()>;
  // Without a clock, times come from the steady clock.
  explicit RecordingSink(Clock clock = {});

  void Tone(double frequency_hz) override { Record(frequency_hz); }
  void Silence() override { Record(0); }

  const std::vector<SoundEvent>& events() const { return events_; }
  void Clear() { events_.clear(); }

 private:
  void Record(double frequency_hz);

  Clock clock_;
  std::vector<SoundEvent> events_;
};

}  // namespace platform::sound

// The last resort on a terminal: one BEL character when a tone starts. A tune's notes follow
// each other without silence, so a whole tune rings once; rings closer together than the
// minimum gap are dropped, so a fast sequence of tones does not flood the terminal.
#pragma once

#include <chrono>
#include <functional>

#include "platform/sound/sound_sink.h"

namespace platform::sound {

class BellSink : public SoundSink {
 public:
  using Ring = std::function<void()>;
  using Clock = std::function<std::chrono::milliseconds()>;
  static constexpr std::chrono::milliseconds kMinimumGap{1000};

  // Without arguments the bell is written to stdout and time comes from the steady clock.
  explicit BellSink(Ring ring = {}, Clock clock = {});

  void Tone(double frequency_hz) override;
  void Silence() override { sounding_ = false; }

 private:
  Ring ring_;
  Clock clock_;
  bool sounding_ = false;
  bool rung_before_ = false;
  std::chrono::milliseconds last_ring_{0};
};

}  // namespace platform::sound

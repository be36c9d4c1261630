// Where the PC speaker's tone goes: one small interface with a sink per way of making sound.
//
// The speaker model (platform/pc/speaker_ports.h) calls Tone when the effective tone starts or
// changes pitch and Silence when it stops; a sink is told only about changes. Sinks never block
// the caller: whatever takes time (writing samples to a sound card) happens elsewhere.
#pragma once

#include <memory>
#include <string_view>

namespace platform::sound {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void Tone(double frequency_hz) = 0;
  virtual void Silence() = 0;
};

enum class SoundChoice { automatic, alsa, console, bell, none, record, invalid };

// "alsa", "console", "bell", "none", "record" (any letter case); empty or "auto" is automatic;
// anything else is invalid.
SoundChoice ParseSoundChoice(std::string_view value);

// The sink for a choice, or null when that sink cannot work here (no ALSA playback device,
// stdout not a virtual terminal, an invalid choice). Automatic tries ALSA, then the console's
// tone ioctl, then the terminal bell when stdout is a terminal, and ends with the silent sink;
// it never gives null.
std::unique_ptr<SoundSink> CreateSoundSink(SoundChoice choice);

// The sink the environment variable TALVO_SOUND asks for; an unknown value or a sink that
// cannot work here falls back to the automatic choice.
std::unique_ptr<SoundSink> CreateSoundSinkFromEnvironment();

// A sink that makes no sound.
std::unique_ptr<SoundSink> CreateSilentSink();

}  // namespace platform::sound

// Sound through ALSA: the speaker's square wave played on the default playback device.
#pragma once

#include <memory>

#include "platform/sound/sound_sink.h"

namespace platform::sound {

// A sink on an ALSA playback device ("default": the one ALSA is set up for), or null when it
// cannot be opened. Samples are written by a worker thread of the sink in periods of 10 ms, so
// Tone and Silence only hand over the new frequency and return at once; ALSA's own error
// messages are kept off the terminal.
std::unique_ptr<SoundSink> CreateAlsaSink(const char* device = "default");

}  // namespace platform::sound

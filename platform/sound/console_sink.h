// The Linux virtual console's own speaker: the tone ioctl (KIOCSOUND) on a console terminal.
#pragma once

#include <memory>

#include "platform/sound/sound_sink.h"

namespace platform::sound {

// A sink on the terminal `fd` when it is a Linux virtual console, else null. The descriptor
// stays the caller's; the sink silences the console when it is destroyed.
std::unique_ptr<SoundSink> CreateConsoleSink(int fd);

}  // namespace platform::sound

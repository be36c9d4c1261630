// The speaker's square wave as 16-bit samples, generated one period of output at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::sound {

// Fills `frames` mono samples of a square wave of `frequency_hz` at `sample_rate`, +amplitude
// for the first half of each cycle and -amplitude for the second. `phase` (0 <= phase < 1) is
// where in the cycle the first sample falls; it is advanced so the next call continues the wave
// without a click.
void FillSquareWave(int16_t* samples, size_t frames, unsigned sample_rate, double frequency_hz, int16_t amplitude,
                    double* phase);

}  // namespace platform::sound

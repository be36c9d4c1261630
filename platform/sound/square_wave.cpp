/*
 * Walks a phase through the cycle, one fixed step per sample, and picks the level by the half it
 * is in.
 */
#include "platform/sound/square_wave.h"

namespace platform::sound {

void FillSquareWave(int16_t* samples, size_t frames, unsigned sample_rate, double frequency_hz, int16_t amplitude,
                    double* phase) {
  double step = sample_rate > 0 ? frequency_hz / sample_rate : 0;
  if (step < 0 || step >= 1) step = 0;  // above the sample rate's reach: hold a level
  double at = *phase;
  for (size_t i = 0; i < frames; ++i) {
    samples[i] = at < 0.5 ? amplitude : static_cast<int16_t>(-amplitude);
    at += step;
    // One subtraction is enough, since phase and step are both below 1: 0.875 + 0.125 wraps to 0.
    if (at >= 1) at -= 1;
  }
  *phase = at;
}

}  // namespace platform::sound

// The PC's I/O ports that drive the speaker: channel 2 of the programmable interval timer and
// the speaker gate.
//
//   0x43  mode/command byte. Bits 7-6 select the channel (2 = 10b; commands for channels 0 and
//         1 are ignored), bits 5-4 the access (01 low byte only, 10 high byte only, 11 low byte
//         then high byte; 00 latches the count for reading), bits 3-1 the mode, bit 0 BCD.
//   0x42  channel 2's 16-bit divisor, in the order the access bits give. The count takes
//         effect once complete; 0 counts as 65,536. The output is a tone of
//         1,193,182 Hz / divisor in modes 2 and 3 (the rate generator and the square wave);
//         the one-shot modes give no lasting tone.
//   0x61  bit 0 opens the timer's gate, bit 1 connects its output to the speaker; the tone
//         sounds while both are set. Reading gives the last value written, every bit as written.
//
// The model tells a sound sink each time the effective tone changes: Tone(frequency) when the
// sound starts or changes pitch, Silence() when it stops. Writing the same divisor again, or the
// same gate bits, tells nothing.
#pragma once

#include <memory>

#include "platform/kernel/types.h"
#include "platform/sound/sound_sink.h"

// Writes one byte to an I/O port. Ports other than 0x42, 0x43 and 0x61 are ignored.
void OutPort(WORD port, BYTE value);
// Reads one byte from an I/O port: 0x61 as written; 0x42 the channel's count in the access
// order (a latched count first, when one was latched); any other port reads 0xFF, as an empty
// bus does.
BYTE InPort(WORD port);

namespace platform::pc {

constexpr WORD PORT_TIMER2_DATA = 0x42;
constexpr WORD PORT_TIMER_COMMAND = 0x43;
constexpr WORD PORT_SPEAKER_GATE = 0x61;
constexpr double kTimerClockHz = 1193182.0;

// The timer channel and the gate of one machine, with the sink they sound through.
class SpeakerPorts {
 public:
  // `sink` may be null (no sound); it is not owned.
  explicit SpeakerPorts(sound::SoundSink* sink = nullptr) : sink_(sink) {}

  void Out(WORD port, BYTE value);
  BYTE In(WORD port);
  void SetSink(sound::SoundSink* sink) { sink_ = sink; }

  // The tone the speaker makes now, 0 for silence.
  double EffectiveFrequency() const;

 private:
  void WriteCommand(BYTE value);
  void WriteCount(BYTE value);
  BYTE ReadCount();
  void ToldSinkIfChanged();

  sound::SoundSink* sink_;
  BYTE gate_ = 0;
  BYTE access_ = 3;        // bits 5-4 of the last command for channel 2
  BYTE mode_ = 3;
  bool bcd_ = false;
  bool count_set_ = false;  // a complete count has been written since power-on
  WORD count_ = 0;          // the count in effect
  WORD pending_ = 0;        // the count being written
  bool write_high_next_ = false;
  bool read_high_next_ = false;
  bool latched_ = false;
  WORD latch_ = 0;
  double told_ = 0;  // the frequency the sink was last told, 0 = silence
};

// The machine's ports behind OutPort and InPort. The first time they sound, they take the sink
// that TALVO_SOUND chooses (CreateSoundSinkFromEnvironment) unless one was installed.
SpeakerPorts& MachinePorts();
// Installs the sink of the machine's ports and returns it (for tests: a RecordingSink); null
// goes back to the choice from the environment. The ports' state is reset to power-on.
sound::SoundSink* InstallSoundSink(std::unique_ptr<sound::SoundSink> sink);
// The sink the machine's ports sound through now (choosing it when none was chosen yet), so a
// scripted run with TALVO_SOUND=record can report the RecordingSink's events.
sound::SoundSink* CurrentSoundSink();

}  // namespace platform::pc

/*
 * Models the PC speaker as register state and turns it into tones for a sound sink. OutPort and
 * InPort go to one shared machine, whose sink is chosen when its ports are first fetched. A write
 * to a modelled port updates the state, and ToldSinkIfChanged then derives the frequency from
 * gate, mode and count and passes it on only when it differs from the last one told.
 */
#include "platform/pc/speaker_ports.h"

namespace platform::pc {
namespace {

constexpr BYTE kGateBits = 0x03;

WORD FromBcd(WORD count) {
  WORD value = 0;
  // Takes the decimal digits from the top, so 0x1234 gives 1234. A digit above 9 is reduced: 0xC
  // counts as 2.
  for (int shift = 12; shift >= 0; shift -= 4) value = static_cast<WORD>(value * 10 + ((count >> shift) & 0xF) % 10);
  return value;
}

struct Machine {
  std::unique_ptr<sound::SoundSink> sink;
  SpeakerPorts ports;
  bool sink_chosen = false;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// The sink is chosen on first use, so a program that never beeps never opens a sound device.
void ChooseSinkOnce(Machine& machine) {
  if (machine.sink_chosen) return;
  // Set whatever the choice returns, so a null sink is not asked for again on every port access.
  machine.sink_chosen = true;
  machine.sink = sound::CreateSoundSinkFromEnvironment();
  machine.ports.SetSink(machine.sink.get());
}

}  // namespace

void SpeakerPorts::Out(WORD port, BYTE value) {
  switch (port) {
    case PORT_TIMER_COMMAND:
      WriteCommand(value);
      break;
    case PORT_TIMER2_DATA:
      WriteCount(value);
      break;
    case PORT_SPEAKER_GATE:
      gate_ = value;
      break;
    default:
      return;
  }
  ToldSinkIfChanged();
}

BYTE SpeakerPorts::In(WORD port) {
  if (port == PORT_SPEAKER_GATE) return gate_;
  if (port == PORT_TIMER2_DATA) return ReadCount();
  return 0xFF;
}

void SpeakerPorts::WriteCommand(BYTE value) {
  if ((value >> 6) != 2) return;  // another channel, or the read-back command
  BYTE access = (value >> 4) & 3;
  if (access == 0) {  // latch the count for reading; the channel runs on
    latched_ = true;
    // The model does not count down, so the latch holds the divisor itself, and a count written
    // later leaves it alone.
    latch_ = count_;
    read_high_next_ = false;
    return;
  }
  // The command 0xB6, for example, gives access 3, mode 3 and binary counting.
  access_ = access;
  mode_ = (value >> 1) & 7;
  bcd_ = value & 1;
  // The count in effect stays until the new one is complete, so a tune that reprograms the
  // channel between notes sounds without a gap.
  write_high_next_ = false;
  read_high_next_ = false;
  latched_ = false;
}

void SpeakerPorts::WriteCount(BYTE value) {
  bool complete = true;
  if (access_ == 1) {
    pending_ = value;
  } else if (access_ == 2) {
    pending_ = static_cast<WORD>(value << 8);
  } else if (!write_high_next_) {
    pending_ = static_cast<WORD>((pending_ & 0xFF00) | value);
    write_high_next_ = true;
    complete = false;
  } else {
    // For 1,193 (0x04A9) the writes are 0xA9, then 0x04; only now is the count complete, and it
    // gives about 1,000 Hz.
    pending_ = static_cast<WORD>((pending_ & 0x00FF) | (value << 8));
    write_high_next_ = false;
  }
  if (!complete) return;
  count_ = bcd_ ? FromBcd(pending_) : pending_;
  count_set_ = true;
}

BYTE SpeakerPorts::ReadCount() {
  WORD value = latched_ ? latch_ : count_;
  bool high = access_ == 2 || (access_ == 3 && read_high_next_);
  if (access_ == 3) read_high_next_ = !read_high_next_;
  // With access 3 the flag was flipped just above, so false means that this read took the high
  // byte. With one-byte access a single read frees the latch.
  if (latched_ && (access_ != 3 || !read_high_next_)) latched_ = false;  // both bytes read
  return high ? HIBYTE(value) : LOBYTE(value);
}

double SpeakerPorts::EffectiveFrequency() const {
  // Without the check of count_set_, the initial count of 0 would sound as 65,536, about 18.2 Hz.
  if ((gate_ & kGateBits) != kGateBits || !count_set_) return 0;
  BYTE mode = mode_ & 3;  // modes 6 and 7 are modes 2 and 3
  if (mode != 2 && mode != 3) return 0;
  double divisor = count_ == 0 ? (bcd_ ? 10000.0 : 65536.0) : count_;
  return kTimerClockHz / divisor;
}

void SpeakerPorts::ToldSinkIfChanged() {
  double now = EffectiveFrequency();
  if (now == told_) return;
  told_ = now;
  if (!sink_) return;
  if (now > 0) {
    sink_->Tone(now);
  } else {
    sink_->Silence();
  }
}

SpeakerPorts& MachinePorts() {
  Machine& machine = TheMachine();
  ChooseSinkOnce(machine);
  return machine.ports;
}

sound::SoundSink* InstallSoundSink(std::unique_ptr<sound::SoundSink> sink) {
  Machine& machine = TheMachine();
  // Replacing the ports first drops their pointer to the old sink before the next line destroys
  // it.
  machine.ports = SpeakerPorts();
  machine.sink = std::move(sink);
  machine.sink_chosen = machine.sink != nullptr;
  machine.ports.SetSink(machine.sink.get());
  return machine.sink.get();
}

sound::SoundSink* CurrentSoundSink() {
  Machine& machine = TheMachine();
  ChooseSinkOnce(machine);
  return machine.sink.get();
}

}  // namespace platform::pc

void OutPort(WORD port, BYTE value) { platform::pc::MachinePorts().Out(port, value); }

BYTE InPort(WORD port) { return platform::pc::MachinePorts().In(port); }

/*
 * Checks how writes to the PC speaker ports become tone changes reported to a sound sink.
 * Frequencies and ExpectFrequencies reduce a RecordingSink's events to a list of frequencies, in
 * which 0 stands for silence. The first test goes through the global OutPort and InPort with an
 * installed sink; the others drive a SpeakerPorts object of their own. A tone normally takes a
 * command to 0x43, the count bytes to 0x42 and then the two low bits of 0x61, and several cases
 * break that order on purpose.
 */
#include "platform/pc/speaker_ports.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sound/recording_sink.h"

namespace {

using platform::pc::SpeakerPorts;
using platform::sound::RecordingSink;

std::vector<double> Frequencies(const RecordingSink& sink) {
  std::vector<double> out;
  for (const auto& event : sink.events()) out.push_back(event.frequency_hz);
  return out;
}

void ExpectFrequencies(const RecordingSink& sink, const std::vector<double>& expected) {
  auto got = Frequencies(sink);
  // The sizes must match before the loop indexes both lists. When they differ, ASSERT_EQ leaves
  // this helper only, and the calling test goes on.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 0.05) << "event " << i;
}

// What the tune player writes for one note, and at the end of the tune.
void StartNote(WORD divisor) {
  OutPort(0x43, 0xB6);
  // Low byte first: 1810 is 0x0712, so 0x12 goes out before 0x07.
  OutPort(0x42, LOBYTE(divisor));
  OutPort(0x42, HIBYTE(divisor));
  // Sets the two low bits on top of what the port reads, so its other bits survive.
  OutPort(0x61, static_cast<BYTE>(InPort(0x61) | 0x03));
}
void SpeakerOff() { OutPort(0x61, static_cast<BYTE>(InPort(0x61) & ~0x03)); }

TEST(SpeakerPorts, TheBuiltInTuneSoundsItsFourNotesWithoutGapsThenStops) {
  // The unique_ptr gives the sink away; the returned pointer only serves to read its events until
  // the sink is replaced at the end.
  auto* sink = static_cast<RecordingSink*>(platform::pc::InstallSoundSink(std::make_unique<RecordingSink>()));
  for (WORD divisor : {1810, 2280, 2032, 3043}) StartNote(divisor);
  SpeakerOff();
  // 1193182 / 1810 is about 659.2 Hz. No 0 stands between the notes, because the gate stays open
  // while the next divisor is loaded.
  ExpectFrequencies(*sink, {659.2, 523.3, 587.2, 392.1, 0});

  // A second play of the same tune starts over; the end switches off again, once.
  sink->Clear();
  StartNote(1810);
  SpeakerOff();
  SpeakerOff();
  ExpectFrequencies(*sink, {659.2, 0});
  EXPECT_EQ(platform::pc::CurrentSoundSink(), sink);
  platform::pc::InstallSoundSink(nullptr);
}

TEST(SpeakerPorts, ShutdownClearsOnlyTheGateBitsAndSilences) {
  RecordingSink sink;
  SpeakerPorts ports(&sink);
  ports.Out(0x43, 0xB6);
  ports.Out(0x42, 0x12);
  ports.Out(0x42, 0x07);
  ports.Out(0x61, 0xB3);  // other bits as some program left them
  EXPECT_EQ(ports.In(0x61), 0xB3);
  ports.Out(0x61, static_cast<BYTE>(ports.In(0x61) & ~0x03));
  EXPECT_EQ(ports.In(0x61), 0xB0);
  ExpectFrequencies(sink, {1193182.0 / 0x0712, 0});
  EXPECT_EQ(ports.EffectiveFrequency(), 0);
}

struct PortWrite {
  WORD port;
  BYTE value;
};
// `expected` lists the reported changes in order; an empty list means the sink was told nothing.
struct ToneCase {
  const char* what;
  std::vector<PortWrite> writes;
  std::vector<double> expected;
};

TEST(SpeakerPorts, ToneChangesFollowTheTimerModel) {
  // With high byte only access, 0x01 makes a count of 0x100, or 256, about 4661 Hz. The BCD bytes
  // 0x10 and 0x18 make decimal 1810, not 0x1810.
  const ToneCase cases[] = {
      {"gate bit 0 alone", {{0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x01}}, {}},
      {"speaker bit 1 alone", {{0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x02}}, {}},
      {"gate open before any count", {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x12}}, {}},
      {"count takes effect on its high byte",
       {{0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x08}},
       {1193182.0 / 0x0712}},
      {"the same divisor again tells nothing",
       {{0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07},
        {0x61, 0x03}},
       {1193182.0 / 0x0712}},
      {"low byte only access", {{0x43, 0x96}, {0x42, 0xFF}, {0x61, 0x03}}, {1193182.0 / 0xFF}},
      {"high byte only access", {{0x43, 0xA6}, {0x42, 0x01}, {0x61, 0x03}}, {1193182.0 / 0x100}},
      {"divisor 0 counts 65536", {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}, {0x61, 0x03}}, {1193182.0 / 65536}},
      {"BCD count", {{0x43, 0xB7}, {0x42, 0x10}, {0x42, 0x18}, {0x61, 0x03}}, {1193182.0 / 1810}},
      {"rate generator mode 2", {{0x43, 0xB4}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}}, {1193182.0 / 0x0712}},
      {"one-shot mode 0 gives no tone", {{0x43, 0xB0}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}}, {}},
      {"switching to a one-shot mode silences",
       {{0x43, 0xB6}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}, {0x43, 0xB2}},
       {1193182.0 / 0x0712, 0}},
      {"commands for channel 0 are ignored",
       {{0x43, 0xB6}, {0x43, 0x36}, {0x42, 0x12}, {0x42, 0x07}, {0x61, 0x03}},
       {1193182.0 / 0x0712}},
      {"other ports are ignored", {{0x40, 0x12}, {0x41, 0x07}, {0x60, 0x03}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    // Fresh ports for each row, so no count or open gate carries over from the row before.
    SpeakerPorts ports(&sink);
    for (const auto& write : c.writes) ports.Out(write.port, write.value);
    ExpectFrequencies(sink, c.expected);
  }
}

TEST(SpeakerPorts, ReadsGiveTheCountAndALatchedCount) {
  SpeakerPorts ports;  // no sink: no sound, same model
  ports.Out(0x43, 0xB6);
  ports.Out(0x42, 0x34);
  ports.Out(0x42, 0x12);
  // Reads alternate low byte, then high byte, and give the count as it was written.
  EXPECT_EQ(ports.In(0x42), 0x34);
  EXPECT_EQ(ports.In(0x42), 0x12);
  ports.Out(0x43, 0x80);  // latch channel 2
  ports.Out(0x43, 0xB6);  // a new command drops the latch
  ports.Out(0x43, 0x80);
  ports.Out(0x42, 0x00);  // a new count being written does not disturb the latch
  EXPECT_EQ(ports.In(0x42), 0x34);
  EXPECT_EQ(ports.In(0x42), 0x12);
  EXPECT_EQ(ports.In(0x60), 0xFF);
}

}  // namespace

/*
 * Checks the path from setting text to sink, then the sinks and the wave generator one by one.
 * Time and bell rings are injected as lambdas where a sink accepts them, so those tests move the
 * clock by assigning a variable and need no real waiting. The ALSA test does run in real time,
 * against a device that makes no sound.
 */
#include "platform/sound/sound_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/sound/alsa_sink.h"
#include "platform/sound/bell_sink.h"
#include "platform/sound/console_sink.h"
#include "platform/sound/recording_sink.h"
#include "platform/sound/square_wave.h"

namespace {

using namespace platform::sound;
using std::chrono::milliseconds;

// The last case shows that the text is not trimmed: "alsa " has five characters against four, so
// the length check turns it down.
TEST(SoundChoice, ParsesTheSettingValues) {
  const struct {
    const char* value;
    SoundChoice choice;
  } cases[] = {
      {"", SoundChoice::automatic},     {"auto", SoundChoice::automatic}, {"alsa", SoundChoice::alsa},
      {"ALSA", SoundChoice::alsa},      {"console", SoundChoice::console}, {"Bell", SoundChoice::bell},
      {"none", SoundChoice::none},      {"record", SoundChoice::record},   {"beep", SoundChoice::invalid},
      {"alsa ", SoundChoice::invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSoundChoice(c.value), c.choice) << '"' << c.value << '"';
}

TEST(SoundChoice, SinksThatCannotWorkHereAreNullAndTheEnvironmentFallsBack) {
  EXPECT_EQ(CreateSoundSink(SoundChoice::invalid), nullptr);
  EXPECT_NE(CreateSoundSink(SoundChoice::none), nullptr);
  EXPECT_NE(CreateSoundSink(SoundChoice::automatic), nullptr);

  // Standard output may be a real console where the tests run, so a pipe gives the console sink a
  // descriptor that is certain to be unfit.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(CreateConsoleSink(pipe_fds[1]), nullptr);  // a pipe is no virtual console
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  setenv("TALVO_SOUND", "record", 1);
  auto recorder = CreateSoundSinkFromEnvironment();
  // The factory returns the base type, so the cast is what shows which sink was made.
  ASSERT_NE(dynamic_cast<RecordingSink*>(recorder.get()), nullptr);
  // This text parses as invalid, which gives null, and the automatic choice then takes over.
  setenv("TALVO_SOUND", "no-such-sink", 1);
  EXPECT_NE(CreateSoundSinkFromEnvironment(), nullptr);
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("TALVO_SOUND");
}

TEST(AlsaSink, PlaysAndStopsWithoutHoldingUpTheCaller) {
  // ALSA's null device takes samples like a sound card and plays nothing.
  auto sink = CreateAlsaSink("null");
  if (!sink) GTEST_SKIP() << "ALSA's null device is not configured here";
  for (double frequency : {659.2, 523.3, 587.2, 392.1}) {
    sink->Tone(frequency);
    std::this_thread::sleep_for(milliseconds(15));
  }
  sink->Silence();
  sink->Tone(440);
  sink.reset();  // stops the worker while it plays
  EXPECT_EQ(CreateAlsaSink("no-such-device"), nullptr);
}

TEST(RecordingSink, KeepsEveryChangeWithItsTime) {
  // The lambda holds `now` by reference, so each assignment below sets the time of the next event.
  milliseconds now{0};
  RecordingSink sink([&] { return now; });
  sink.Tone(659.2);
  now = milliseconds(300);
  sink.Tone(523.3);
  now = milliseconds(600);
  sink.Silence();
  ASSERT_EQ(sink.events().size(), 3u);
  EXPECT_EQ(sink.events()[1].time, milliseconds(300));
  // Exact comparison of doubles works here because the frequency is stored without any arithmetic.
  EXPECT_EQ(sink.events()[1].frequency_hz, 523.3);
  EXPECT_EQ(sink.events()[2].frequency_hz, 0);
}

TEST(BellSink, RingsOnceWhenAToneStartsAndNotTooOften) {
  milliseconds now{5000};
  int rings = 0;
  BellSink bell([&] { ++rings; }, [&] { return now; });
  bell.Tone(659);
  bell.Tone(523);  // a change of pitch within one sound
  EXPECT_EQ(rings, 1);
  bell.Silence();
  now += milliseconds(200);
  bell.Tone(659);  // starts again too soon
  EXPECT_EQ(rings, 1);
  bell.Silence();
  // This comes on top of the 200 ms already passed, so the next start is at least the minimum gap
  // after both the first ring and the start that stayed quiet.
  now += BellSink::kMinimumGap;
  bell.Tone(659);
  EXPECT_EQ(rings, 2);
}

TEST(SquareWave, HalfCyclesHighAndLowAndContinuesAcrossPeriods) {
  // 1,000 Hz at 8,000 samples a second: four samples up, four down.
  int16_t samples[12];
  double phase = 0;
  // Each sample advances the phase by 1000 / 8000 = 0.125, so six samples end at 0.75, inside the
  // low half. The second call must begin with two more low samples before it wraps, which fails if
  // the phase is not carried over.
  FillSquareWave(samples, 6, 8000, 1000, 100, &phase);
  FillSquareWave(samples + 6, 6, 8000, 1000, 100, &phase);
  const int16_t expected[12] = {100, 100, 100, 100, -100, -100, -100, -100, 100, 100, 100, 100};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(samples[i], expected[i]) << "sample " << i;

  // A tone the sample rate cannot carry holds one level instead of garbage.
  phase = 0;
  // The step would be 20000 / 8000 = 2.5 cycles a sample; it is replaced by 0, so the phase stays
  // at 0 in the high half.
  FillSquareWave(samples, 4, 8000, 20000, 100, &phase);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], 100);
}

}  // namespace

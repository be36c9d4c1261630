#include "incoming/tune_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "config/settings.h"
#include "platform/headless/driver.h"
#include "platform/kernel/memory.h"
#include "platform/pc/speaker_ports.h"
#include "platform/sound/recording_sink.h"
#include "platform/user/api.h"
#include "shell/shell_state.h"

namespace {

namespace hl = platform::headless;
using platform::sound::RecordingSink;
using std::chrono::milliseconds;

class TunePlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Install();
    main_window = CreateWindow("STATIC", "Main", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
    sink_ = static_cast<RecordingSink*>(platform::pc::InstallSoundSink(
        std::make_unique<RecordingSink>([this] { return now_; })));
    tune_repeat = 0;
    tune_stop = 0;
  }
  void TearDown() override {
    StopTune();
    if (tune != 0) GlobalFree(tune);
    tune = 0;
    DestroyWindow(main_window);
    main_window = 0;
    platform::pc::InstallSoundSink(nullptr);
  }

  // One 100 ms tick of timer 2; the sink's clock is the tick count.
  void Tick() {
    MUSICTIMER(main_window, WM_TIMER, kTuneTimerId, 0);
    now_ += milliseconds(100);
  }
  // Ticks until the tune ends (bounded, so a player that never stops fails instead of hanging);
  // `input_at` clears tune_stop at that tick, as the message loop does on user input.
  void PlayToEnd(int input_at = -1) {
    for (int tick = 0; TuneSounding(); ++tick) {
      ASSERT_LT(tick, 1000) << "the tune never ends";
      if (tick == input_at) tune_stop = 0;
      Tick();
    }
  }
  // (start ms, frequency rounded to Hz) of each event.
  std::vector<std::pair<long, long>> Events() const {
    std::vector<std::pair<long, long>> out;
    for (const auto& e : sink_->events()) out.push_back({e.time.count(), std::lround(e.frequency_hz)});
    return out;
  }

  RecordingSink* sink_ = nullptr;
  milliseconds now_{0};
};

TEST_F(TunePlayer, TheBuiltInTunePlaysFourNotesOf300MsThenSilencesTheSpeakerAndDropsTheTimer) {
  StartTune();
  EXPECT_EQ(tune_stop, 1);
  PlayToEnd();
  using E = std::vector<std::pair<long, long>>;
  EXPECT_EQ(Events(), (E{{0, 659}, {300, 523}, {600, 587}, {900, 392}, {1200, 0}}));
  EXPECT_EQ(InPort(0x61) & 0x03, 0);
  EXPECT_FALSE(KillTimer(main_window, kTuneTimerId)) << "timer 2 is still set";
}

TEST_F(TunePlayer, RepeatsHappenOnlyAfterInputWithASecondOfSilenceBetween) {
  struct Case {
    WORD repeat;
    int input_at;  // tick at which the user gives input, -1 none
    int plays;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {3, -1, 1}, {3, 0, 3}, {3, 5, 3}, {3, 13, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "REPEAT " << c.repeat << " input at " << c.input_at);
    sink_->Clear();
    now_ = milliseconds(0);
    tune_repeat = c.repeat;
    StartTune();
    PlayToEnd(c.input_at);
    std::vector<long> starts;
    long last_silence = -1;
    for (auto [time, hz] : Events()) {
      if (hz == 659) {
        if (last_silence >= 0) {
          EXPECT_EQ(time - last_silence, 1000);
        }
        starts.push_back(time);
      }
      if (hz == 0) last_silence = time;
    }
    EXPECT_EQ(static_cast<int>(starts.size()), c.plays);
    EXPECT_EQ(InPort(0x61) & 0x03, 0);
  }
}

TEST_F(TunePlayer, ANotesTuneReplacesTheBuiltInOneAndStopsAtItsBlocksEndWithoutAnEndPair) {
  // 1193182 / 2712 = 440 Hz for 2 ticks, then 1193182 / 1356 = 880 Hz for 1 tick; no (0, 0).
  const WORD pairs[] = {2712, 2, 1356, 1};
  tune = GlobalAlloc(GMEM_MOVEABLE, sizeof pairs);
  std::memcpy(GlobalLock(tune), pairs, sizeof pairs);
  GlobalUnlock(tune);
  StartTune();
  EXPECT_EQ(GlobalLockCount(tune), 1u) << "the tune is held locked while it plays";
  PlayToEnd();
  using E = std::vector<std::pair<long, long>>;
  EXPECT_EQ(Events(), (E{{0, 440}, {200, 880}, {300, 0}}));
  EXPECT_EQ(GlobalLockCount(tune), 0u);
}

TEST_F(TunePlayer, StartingAgainRestartsFromTheFirstNoteAndStoppingSilencesAtOnce) {
  tune_repeat = 2;
  StartTune();
  for (int i = 0; i < 4; ++i) Tick();  // into the second note
  StartTune();                          // restart: first note again, one timer only
  PlayToEnd(0);
  int first_notes = 0;
  for (auto [time, hz] : Events()) first_notes += hz == 659;
  EXPECT_EQ(first_notes, 3);  // the cut-off play, then two full plays

  StartTune();
  Tick();
  StopTune();
  EXPECT_FALSE(TuneSounding());
  EXPECT_EQ(Events().back().second, 0);
  EXPECT_FALSE(KillTimer(main_window, kTuneTimerId));
}

}  // namespace

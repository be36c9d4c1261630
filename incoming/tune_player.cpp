#include "incoming/tune_player.h"

#include "config/settings.h"
#include "platform/kernel/memory.h"
#include "platform/pc/speaker_ports.h"
#include "platform/sound/bell_sink.h"
#include "platform/user/api.h"
#include "shell/shell_state.h"

namespace {

constexpr WORD kBuiltInTune[] = {1810, 3, 2280, 3, 2032, 3, 3043, 3, 0, 0};

const BYTE* tune_start = nullptr;  // the first pair of the tune playing
const BYTE* tune_end = nullptr;    // past the last byte that may be read
const BYTE* current_pair = nullptr;
WORD ticks_left = 0;
int plays_left = 0;
HGLOBAL locked_tune = 0;  // the NOTES block held locked while it plays

void SpeakerOff() { OutPort(0x61, static_cast<BYTE>(InPort(0x61) & ~0x03)); }

void UnlockTune() {
  if (locked_tune != 0) GlobalUnlock(locked_tune);
  locked_tune = 0;
}

// Points the player at the first pair, locking the NOTES block when it is the tune.
void RewindTune() {
  UnlockTune();
  if (tune != 0) {
    if (auto* data = static_cast<const BYTE*>(GlobalLock(tune))) {
      locked_tune = tune;
      tune_start = data;
      tune_end = data + GlobalSize(tune);
      current_pair = tune_start;
      return;
    }
  }
  tune_start = reinterpret_cast<const BYTE*>(kBuiltInTune);
  tune_end = tune_start + sizeof(kBuiltInTune);
  current_pair = tune_start;
}

WORD WordAt(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }

// A pair cut short by the end of its block counts as the end pair, so a tune without one stops.
bool AtEndPair() { return tune_end - current_pair < 4 || WordAt(current_pair + 2) == 0; }

void StartNote(WORD divisor) {
  OutPort(0x43, 0xB6);  // channel 2, low then high byte, square wave, binary count
  OutPort(0x42, LOBYTE(divisor));
  OutPort(0x42, HIBYTE(divisor));
  OutPort(0x61, static_cast<BYTE>(InPort(0x61) | 0x03));
}

}  // namespace

void StartTune() {
  if (plays_left <= 0) SetTimer(main_window, kTuneTimerId, 100, MUSICTIMER);
  RewindTune();
  plays_left = tune_repeat;
  if (plays_left < 1) plays_left = 1;  // REPEAT 0 plays once, as 1 does
  tune_stop = 1;
  ticks_left = 0;
}

void MUSICTIMER(HWND, UINT, UINT, DWORD) {
  if (plays_left <= 0) return;
  if (ticks_left == 0 && AtEndPair()) {
    SpeakerOff();
    --plays_left;
    if (plays_left > 0 && tune_stop == 0) {
      // This tick is the first of the pause, so the silence lasts exactly its ten ticks.
      RewindTune();
      ticks_left = kTunePauseTicks;
    } else {
      StopTune();
      return;
    }
  } else if (ticks_left == 0) {
    StartNote(WordAt(current_pair));
    ticks_left = WordAt(current_pair + 2);
    current_pair += 4;
  }
  --ticks_left;
}

void StopTune() {
  KillTimer(main_window, kTuneTimerId);
  UnlockTune();
  SpeakerOff();
  plays_left = 0;
  ticks_left = 0;
}

bool TuneSounding() { return plays_left > 0; }

bool TuneRingsTheBell() {
  return dynamic_cast<platform::sound::BellSink*>(platform::pc::CurrentSoundSink()) != nullptr;
}

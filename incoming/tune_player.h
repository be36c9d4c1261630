// The arrival tune on the PC speaker: pairs of (timer divisor, ticks of 100 ms) played by a
// 100 ms timer on the main window, through timer channel 2 and the speaker gate.
#pragma once

#include "platform/kernel/types.h"

constexpr UINT kTuneTimerId = 2;
constexpr WORD kTunePauseTicks = 10;  // silence between two plays

// Starts the tune, or restarts it from its first note with the full number of plays. The tune is
// the NOTES setting's (`tune`) when there is one, else the built-in one; it plays REPEAT times
// (at least once), a repetition only when the user gave input since the start (`tune_stop` 0).
void StartTune();
// The timer callback, one call per 100 ms tick.
void MUSICTIMER(HWND window, UINT message, UINT id, DWORD time);
// Ends the tune now: timer 2 killed, the speaker off. Run when the main window goes.
void StopTune();
// True while a play or a pause between plays is under way.
bool TuneSounding();
// True when the tune sounds as the terminal's bell (no sound card, no console beeper), so that
// it rings the bell itself.
bool TuneRingsTheBell();

// KEYWATCH.EXE, the hot-key library: a desktop-wide keyboard hook that records a hot key of up
// to three held-down keys (Shift, Ctrl, Alt) and a final key, and tells the client's main
// window when that hot key is pressed in another task. It links nothing of the platform: it
// calls the entries of the program that loads it.
//
// Its key array and state lie in the shared area "KEYWATCH" of the desktop, so the client and
// every task that runs the hook see one copy (each process has its own globals of a library).
#pragma once

#include "platform/kernel/types.h"

namespace keywatch {

constexpr char kArea[] = "KEYWATCH";
// Words of the area. The key array comes first: INITHOTKEY returns the area's address.
constexpr int kSlots = 0;  // four virtual-key codes: held-down keys in order, then the final key
constexpr int kSlotCount = 4;
constexpr int kKeyCount = 4;       // held-down keys of the hot key: the slot of its final key
constexpr int kRecording = 5;      // 1 while a recording runs
constexpr int kMatch = 6;          // held-down keys of the hot key pressed in order right now
constexpr int kPrevious = 7;       // low and high word of the hook INITHOTKEY replaced
constexpr int kOwnerTask = 9;      // the client's task
constexpr int kNotifyWindow = 10;  // the client's main window
// Written by the X key source (talvo-keywatch) when it has done what the state above asks:
constexpr int kXGrabbedKey = 11;  // the X keycode of the final key it holds grabbed, 0 for none
constexpr WORD kXGrabRefused = 0xFFFF;  // in kXGrabbedKey: another X client holds that key
constexpr int kXKeyboard = 12;    // 1 while it holds the whole keyboard for a recording
constexpr WORD kAreaSize = 2 * 13;

// The command posted to the notify window when the hot key is pressed.
constexpr WPARAM kHotKeyCommand = 1000;

}  // namespace keywatch

extern "C" {
WORD* INITHOTKEY(WORD library_instance, WORD owner_task, WORD notify_window);
WORD TERMINATEHOTKEY();
WORD STARTHOTKEYRECORD();
WORD ENDHOTKEYRECORD();
LRESULT CHECKHOTKEY(int code, WPARAM virtual_key, LPARAM key_data);
WORD SETKEYCOUNT(WORD key_count);
}

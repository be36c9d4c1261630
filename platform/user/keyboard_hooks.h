// Keyboard hooks. A hook is desktop-wide: SetWindowsHook records it in the desktop directory by
// the file of the library that holds the procedure and its export name, and every task runs
// it, in its own process, on every key its input reads, before the key is queued. A task loads
// the hook's library once (the first key that needs it), and skips and drops a hook whose
// installing task has ended, without loading anything.
//
// A hook is named by a 32-bit value that is the same in every task (0: none). The newest hook
// runs first; it hands the key on with DefHookProc and the value SetWindowsHook returned when
// it was installed.
#pragma once

#include "platform/kernel/types.h"

constexpr int WH_KEYBOARD = 2;
constexpr int HC_ACTION = 0;

// A keyboard hook procedure: (code, virtual key, key data: the keyboard message's lParam).
// A nonzero result swallows the key.
using HOOKPROC = LRESULT (*)(int code, WPARAM virtual_key, LPARAM key_data);
using HHOOK = DWORD;

// Installs `procedure`, an export of a library loaded with LoadLibrary, at the head of the
// chain and returns the hook it replaces (0: none). 0 and nothing installed for another type,
// or a procedure outside every loaded library.
HHOOK SetWindowsHook(int filter_type, HOOKPROC procedure);
// Installing the hook that an earlier SetWindowsHook of this task returned again removes the
// one installed then. Returns `previous`, or 0 when no hook of this task matched.
HHOOK SetWindowsHook(int filter_type, HHOOK previous);
// Calls the hook `*next` (the one installed before the caller's) with the same arguments and
// returns its result; 0 when there is none. A hook that has gone since is passed over to the
// next one down the chain.
LRESULT DefHookProc(int code, WPARAM wparam, LPARAM lparam, HHOOK* next);

namespace platform::user {

// Runs the keyboard hooks for a key from input, as the input path does before queueing it.
// A terminal reports Shift, Ctrl and Alt only with a key: a press is seen as presses of
// VK_CONTROL, VK_MENU and VK_SHIFT (those held), then the key; a release as the key's release,
// then theirs in reverse. True when a hook swallowed the key itself.
bool FilterKey(WORD virtual_key, WORD modifiers, bool down);

// The key data of a keyboard message: repeat count 1, the key's scan code in bits 16-23,
// bit 29 with Alt held, bit 30 when the key was down before, bit 31 on a release. Never 0.
DWORD KeyData(WORD virtual_key, bool down, bool was_down, bool alt);

}  // namespace platform::user

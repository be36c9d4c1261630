// The messages between the hot-key tests and their client task (keywatch_client_main).
#pragma once

#include "platform/user/user.h"

namespace keywatch_client {

// From the client to the test's window: wParam the client's main window.
constexpr UINT kReady = WM_USER + 1;
// To the client: how many hot-key commands (WM_COMMAND 1000, lParam 0) its window received.
constexpr UINT kCommands = WM_USER + 2;
// To the client: a key of its own keyboard, wParam the virtual key, lParam 1 press, 0 release.
constexpr UINT kKey = WM_USER + 3;
// To the client: call the library's export named by wParam (below) with lParam where it takes one.
constexpr UINT kCall = WM_USER + 4;
enum Export : WPARAM { kStart, kEnd, kSetCount, kTerminate };
// To the client: slot wParam of the key array, read at the address INITHOTKEY returned.
constexpr UINT kSlot = WM_USER + 5;
// To the client: write lParam into slot wParam at that address.
constexpr UINT kSetSlot = WM_USER + 6;

// Posted to the client, which answers by sending kPong with the same wParam to the test's
// window: every message posted to the client before it has then been handled.
constexpr UINT kPing = WM_USER + 7;
constexpr UINT kPong = WM_USER + 8;

// From the client to the test's window on each hot-key command: wParam the commands so far.
constexpr UINT kFired = WM_USER + 9;

}  // namespace keywatch_client

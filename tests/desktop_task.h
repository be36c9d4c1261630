// The messages between the desktop session test and its task program (desktop_task_main).
#pragma once

#include "platform/user/user.h"

namespace desktop_task {

// From a task to the test's window: wParam the task's window, lParam its process id.
constexpr UINT kReady = WM_USER + 1;
// A broadcast (send or post, wParam the test's window); each task answers with kSeen,
// sent during the broadcast's send or posted after a posted broadcast.
constexpr UINT kBroadcast = WM_USER + 2;
constexpr UINT kSeen = WM_USER + 3;
// The task reads the clipboard's text and returns it as a global atom.
constexpr UINT kReadClipboard = WM_USER + 4;
// The task puts the name of atom lParam on the clipboard as text, with a bitmap.
constexpr UINT kWriteClipboard = WM_USER + 5;
// The task ends at once, as a crash would, without answering.
constexpr UINT kDie = WM_USER + 6;
// The atom the task finds for the name of atom lParam.
constexpr UINT kFindAtom = WM_USER + 7;

// After a posted Dispatcher command the task posts its answer: wParam its window, lParam an
// atom of the text it read from the block.
constexpr UINT kPostedAnswer = WM_USER + 8;

constexpr WPARAM kPlainCommand = 0x1000;  // the 178-byte block goes in and back
constexpr WPARAM kFindRoute = 0x1011;     // a block of the receiver's comes back at offset 176
constexpr int kBlockSize = 178;

// The bitmap the task puts on the clipboard: 16 by 2 pixels, one bit each.
constexpr int kBitmapWidth = 16, kBitmapHeight = 2;
constexpr BYTE kBitmapBits[4] = {0xA5, 0x5A, 0x0F, 0xF0};

}  // namespace desktop_task

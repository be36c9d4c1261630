// The messages between the desktop session test and its task program (desktop_task_main).
#pragma once

#include "platform/user/user.h"
#include "transport/protocol.h"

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

constexpr WPARAM kPlainCommand = DCMD_REGISTER;  // the block goes in and back
constexpr WPARAM kFindRoute = DCMD_FIND_ROUTE;   // a block of the receiver's comes back in it
constexpr int kBlockSize = DISPATCHER_BLOCK_SIZE;

// The bitmap the task puts on the clipboard: 16 by 2 pixels, one bit each.
constexpr int kBitmapWidth = 16, kBitmapHeight = 2;
constexpr BYTE kBitmapBits[4] = {0xA5, 0x5A, 0x0F, 0xF0};

}  // namespace desktop_task

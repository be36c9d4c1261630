// The messages between the keyboard-hook tests and their task program (hook_task_main).
#pragma once

#include "platform/user/user.h"

namespace hook_task {

// From the task to the test's window: wParam the task's window, lParam its process id.
constexpr UINT kReady = WM_USER + 1;
// The task installs the hook its INSTALLHOOK replaced again (removing its own).
constexpr UINT kRemoveHook = WM_USER + 2;
// The task answers its GetCurrentTask().
constexpr UINT kTaskHandle = WM_USER + 3;
// The task answers its library's MARK(): which build of it the task loaded.
constexpr UINT kMark = WM_USER + 4;

}  // namespace hook_task

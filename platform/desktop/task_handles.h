// Task handles: a 16-bit number for each task, unique among the live tasks of the desktop
// and the same in every process. The file "tasks" of the desktop directory, replaced as a
// whole under the desktop's lock: magic 0x54564C54 ("TLVT"), the last handle given (2), the
// count (2), then per task: handle (2), process id (4), start time (8). Handles of ended
// tasks are given again, round-robin from the last one given. A damaged file is refused and
// left as it is.
#pragma once

#include <string>

#include "platform/desktop/task_identity.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

// The handle of `task`, given now when it has none. DESKTOP_OK, or DESKTOP_E_CORRUPT,
// DESKTOP_E_IO, DESKTOP_E_NO_WINDOW (every handle is taken) with *handle 0.
int TaskHandleOf(const std::string& directory, const TaskId& task, HANDLE* handle);

}  // namespace platform::desktop

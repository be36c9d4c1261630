// Tasks: the handle of the running task, the same value in every process of the desktop.
#pragma once

#include "platform/kernel/types.h"

using HTASK = HANDLE;

// The handle of this task: unique among the live tasks of the desktop (a process that has
// joined none is a desktop of its own, task 1). 0 when the desktop's task file is damaged.
HTASK GetCurrentTask();

#include "platform/user/tasks.h"

#include <string>

#include "platform/desktop/task_handles.h"
#include "platform/user/desktop_session.h"

HTASK GetCurrentTask() {
  // Asked on every key by a hook that tells its own task from others: the file is read once
  // per desktop joined.
  static std::string asked_for;
  static HTASK handle = 0;
  platform::desktop::Desktop* desktop = platform::user::CurrentDesktop();
  if (desktop == nullptr) return 1;
  if (desktop->directory() != asked_for || handle == 0) {
    HANDLE given = 0;
    platform::desktop::TaskHandleOf(desktop->directory(), desktop->task(), &given);
    handle = given;
    asked_for = desktop->directory();
  }
  return handle;
}

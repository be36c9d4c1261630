// Makes this process a task of the desktop: window handles from the desktop, messages to the
// windows of other tasks and from them, broadcasts to every task, and the global atoms, the
// clipboard and the previous-instance check shared by all tasks. Until a process joins, the
// window manager works on its own (as the unit tests use it).
#pragma once

#include "platform/desktop/desktop.h"

namespace platform::user {

// Joins the desktop of `options` (an empty directory: the setting TALVO_DESKTOP, else the
// user's default) and puts its services in place. Returns DESKTOP_OK or the desktop's
// negative result; joining twice without leaving answers DESKTOP_OK and keeps the first.
int JoinDesktopSession(const platform::desktop::DesktopOptions& options);
// Puts the process's own services back and leaves the desktop. The process's windows should
// be gone by then.
void LeaveDesktopSession();
// The desktop joined, or nullptr.
platform::desktop::Desktop* CurrentDesktop();

}  // namespace platform::user

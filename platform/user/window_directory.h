// Window handles and the delivery of messages to windows of other processes.
//
// The process asks its window directory for every new window handle and gives handles back
// when windows are destroyed. Messages for handles it does not own go to the directory. The
// local directory hands out handles of this process only and knows no other windows; the
// desktop session replaces it with one that makes handles unique on the desktop, routes
// SendMessage (synchronously) and PostMessage to windows of other processes, broadcasts to
// 0xFFFF, and answers IsWindow for foreign handles.
#pragma once

#include "platform/kernel/types.h"

namespace platform::user {

class WindowDirectory {
 public:
  virtual ~WindowDirectory() = default;
  // A handle not in use anywhere on the desktop, or 0 when none is left. Top-level windows
  // are the ones a broadcast reaches.
  virtual HWND AllocateHandle(bool top_level) = 0;
  virtual void ReleaseHandle(HWND window) = 0;
  // Windows of other processes.
  virtual bool IsForeignWindow(HWND) { return false; }
  // True when the window's procedure answered (its result in *result); false, with *result
  // 0, when no such window exists or its task ended before it answered.
  virtual bool SendToForeign(HWND, UINT, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    return false;
  }
  virtual bool PostToForeign(HWND, UINT, WPARAM, LPARAM) { return false; }
  // A message to 0xFFFF. Returns true when the directory has delivered it to every top-level
  // window of the desktop, this process's own included (each exactly once); false leaves
  // this process's windows to the caller.
  virtual bool Broadcast(UINT, WPARAM, LPARAM, bool /*posted*/) { return false; }
};

// nullptr puts the local directory back.
void SetWindowDirectory(WindowDirectory* directory);
WindowDirectory& CurrentWindowDirectory();

}  // namespace platform::user

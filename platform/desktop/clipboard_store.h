// The desktop-wide clipboard: which task has it open, which window owns its contents, the
// formats it holds in the order they were set, and one data file per format. One task at a
// time has it open; an open by a task that has ended does not count.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/task_identity.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

class ClipboardStore {
 public:
  ClipboardStore(std::string directory, int lock_fd) : directory_(std::move(directory)), lock_fd_(lock_fd) {}

  // Each returns DESKTOP_OK or a negative result: DESKTOP_E_CLIPBOARD_BUSY when another live
  // task has it open (or, for the others, this task has not), DESKTOP_E_IO, DESKTOP_E_CORRUPT.
  int Open(const TaskId& self, HWND window);
  int Close(const TaskId& self);
  // Drops every format; the window that opened the clipboard becomes its owner.
  int Empty(const TaskId& self);
  int SetData(const TaskId& self, UINT format, const void* data, size_t size);
  int GetData(const TaskId& self, UINT format, std::string* data) const;

  // These read the clipboard without opening it.
  std::vector<UINT> Formats() const;
  HWND Owner() const;

  struct Index {
    TaskId opener;  // pid 0: not open
    HWND open_window = 0;
    HWND owner = 0;
    std::vector<UINT> formats;
  };
  // Exposed for tests: the index file's contents.
  static bool Parse(const std::string& contents, Index* index);
  static std::string Format(const Index& index);

 private:
  bool Load(Index* index) const;
  bool Store(const Index& index) const;
  // The index when `self` has the clipboard open, else a failure result in *result.
  bool LoadOpenBy(const TaskId& self, Index* index, int* result) const;
  std::string DataFile(UINT format) const;

  std::string directory_;
  int lock_fd_;
};

}  // namespace platform::desktop

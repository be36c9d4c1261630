// The desktop's table of window handles, a file shared by every task of the desktop. Slot h
// of the table says which task owns window h and whether it is a top-level window. A slot
// whose task has ended counts as free, so handles of a crashed task are reused safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/private_files.h"
#include "platform/desktop/task_identity.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

struct WindowRecord {
  TaskId owner;
  bool top_level = false;
};

class WindowTable {
 public:
  // Opens (creating) the table file "windows" of the directory. Returns DESKTOP_OK or
  // DESKTOP_E_IO / DESKTOP_E_CORRUPT.
  static int Open(const std::string& directory, std::unique_ptr<WindowTable>* table);
  ~WindowTable();
  WindowTable(const WindowTable&) = delete;
  WindowTable& operator=(const WindowTable&) = delete;

  // A handle unique on the desktop (never 0 or 0xFFFF), or 0 when none is left.
  HWND Allocate(const TaskId& owner, bool top_level);
  // Frees the handle when `owner` holds it.
  void Release(HWND window, const TaskId& owner);
  // The slot of a handle in use; false for a free slot. The owner may have ended: callers
  // check that separately.
  bool Lookup(HWND window, WindowRecord* record) const;

  // Size of the file: a header, then 16 bytes for each of the 65536 handles.
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kRecordSize = 16;
  static constexpr size_t kFileSize = kHeaderSize + 65536 * kRecordSize;

 private:
  WindowTable(UniqueFd fd, uint8_t* map) : fd_(std::move(fd)), map_(map) {}
  uint8_t* RecordAt(HWND window) const { return map_ + kHeaderSize + size_t{window} * kRecordSize; }

  UniqueFd fd_;
  uint8_t* map_;
};

}  // namespace platform::desktop

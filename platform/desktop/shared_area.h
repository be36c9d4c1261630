// A named data area that every task of the desktop asking for it maps shared: the file
// "area-NAME" of the desktop directory (mode 0600, never through a link). It holds a header
// (magic 0x53564C54 "TLVS", the data size, 8 bytes zero) and then the data, zero at first.
// Its 16-bit fields are read and written atomically, so a task reading one while another
// writes it sees the old value or the new one, never half of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/private_files.h"
#include "platform/kernel/types.h"

namespace platform::desktop {

class SharedArea {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kLargest = 65535;

  // Maps the area `name` of `size` bytes (1-65535), making it when missing. A file of another
  // size or magic is refused (DESKTOP_E_CORRUPT) and left as it is; a bad name gives
  // DESKTOP_E_BAD_NAME.
  static int Open(const std::string& directory, const std::string& name, size_t size,
                  std::unique_ptr<SharedArea>* area);
  ~SharedArea();
  SharedArea(const SharedArea&) = delete;
  SharedArea& operator=(const SharedArea&) = delete;

  uint8_t* data() const { return map_ + kHeaderSize; }
  size_t size() const { return size_; }

 private:
  SharedArea(UniqueFd fd, uint8_t* map, size_t size) : fd_(std::move(fd)), map_(map), size_(size) {}
  UniqueFd fd_;
  uint8_t* map_;
  size_t size_;
};

// Atomic access to a 16-bit field (at an even address) of a shared area.
WORD ReadSharedWord(const void* field);
void WriteSharedWord(void* field, WORD value);

}  // namespace platform::desktop

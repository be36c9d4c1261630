/*
 * Maps a small file as memory that several tasks share. Open creates or checks the file under its
 * lock, then maps it whole; a header with a magic and the size comes before the area's own bytes.
 * The word functions give atomic access to 16-bit fields in it.
 */
#include "platform/desktop/shared_area.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/desktop/desktop_errors.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {
namespace {

constexpr uint32_t kMagic = 0x53564C54;  // "TLVS"

}  // namespace

int SharedArea::Open(const std::string& directory, const std::string& name, size_t size,
                     std::unique_ptr<SharedArea>* area) {
  if (size == 0 || size > kLargest || name.empty()) return DESKTOP_E_BAD_NAME;
  UniqueFd fd = OpenDesktopFile(directory, EscapedFileName("area-", name));
  if (!fd.valid()) return DESKTOP_E_IO;
  const size_t file_size = kHeaderSize + size;
  {
    // Makes "is it empty" and the filling one step, so a task opening at the same moment waits and
    // then finds a finished header.
    FileLock lock(fd.get(), true);
    if (!lock.held()) return DESKTOP_E_IO;
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return DESKTOP_E_IO;
    if (info.st_size == 0) {
      uint8_t header[kHeaderSize] = {};
      bytes::PutU32(header, kMagic);
      bytes::PutU32(header + 4, static_cast<uint32_t>(size));
      // Growing the file fills it with zeros, so a new area starts out zeroed.
      if (ftruncate(fd.get(), static_cast<off_t>(file_size)) != 0) return DESKTOP_E_IO;
      if (!platform::host::PWriteAll(fd.get(), header, sizeof header, 0)) return DESKTOP_E_IO;
    } else {
      uint8_t header[kHeaderSize];
      // The size must match exactly: opening an existing name with another size gives
      // DESKTOP_E_CORRUPT.
      if (static_cast<size_t>(info.st_size) != file_size ||
          platform::host::PReadAll(fd.get(), header, sizeof header, 0) !=
              static_cast<ssize_t>(sizeof header) ||
          bytes::GetU32(header) != kMagic || bytes::GetU32(header + 4) != size)
        return DESKTOP_E_CORRUPT;
    }
  }
  void* map = mmap(nullptr, file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (map == MAP_FAILED) return DESKTOP_E_IO;
  area->reset(new SharedArea(std::move(fd), static_cast<uint8_t*>(map), size));
  return DESKTOP_OK;
}

SharedArea::~SharedArea() { munmap(map_, kHeaderSize + size_); }

WORD ReadSharedWord(const void* field) {
  // The acquire pairs with the release in WriteSharedWord. std::atomic_ref needs the field aligned
  // for a WORD and, here, not const, hence the cast.
  return std::atomic_ref<WORD>(*static_cast<WORD*>(const_cast<void*>(field))).load(std::memory_order_acquire);
}

void WriteSharedWord(void* field, WORD value) {
  std::atomic_ref<WORD>(*static_cast<WORD*>(field)).store(value, std::memory_order_release);
}

}  // namespace platform::desktop

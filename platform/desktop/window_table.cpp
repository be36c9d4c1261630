/*
 * Keeps the window handles in a file mapped shared, so a slot written by one task is seen by the
 * others without further file reads. Open creates or checks the file and maps it; Allocate,
 * Release and Lookup then work on the mapped bytes, each holding a lock on the table's own
 * descriptor for the whole call. The descriptor therefore has to live as long as the map. The
 * slots carry the owner's pid and start time, which lets Allocate take back those of ended tasks.
 */
#include "platform/desktop/window_table.h"

#include <sys/mman.h>
#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/desktop_errors.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {

namespace {

constexpr uint32_t kMagic = 0x57564C54;  // "TLVW"
// A slot of zeros lacks this bit and is free, so a newly extended file needs no slots written and
// Release can simply clear the record.
constexpr uint32_t kInUse = 1;
constexpr uint32_t kTopLevel = 2;

// Header: magic (4), last handle given (2), reserved. Record: pid (4), flags (4), start (8).
constexpr size_t kLastGivenOffset = 4;

// The flags come back separately because WindowRecord does not say whether the slot is in use. The
// start time is stored low half first: halves 5 and 1 give 0x100000005.
void ReadRecord(const uint8_t* at, WindowRecord* record, uint32_t* flags) {
  record->owner.pid = bytes::GetU32(at);
  *flags = bytes::GetU32(at + 4);
  record->owner.start = bytes::GetU32(at + 8) | (uint64_t{bytes::GetU32(at + 12)} << 32);
  record->top_level = (*flags & kTopLevel) != 0;
}

}  // namespace

int WindowTable::Open(const std::string& directory, std::unique_ptr<WindowTable>* table) {
  UniqueFd fd = OpenDesktopFile(directory, "windows");
  if (!fd.valid()) return DESKTOP_E_IO;
  {
    // Sizing the file and writing its header happen under one lock, so another task opening it at
    // the same time finds it either empty or complete.
    FileLock lock(fd.get(), true);
    if (!lock.held()) return DESKTOP_E_IO;
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return DESKTOP_E_IO;
    if (info.st_size == 0) {
      if (ftruncate(fd.get(), static_cast<off_t>(kFileSize)) != 0) return DESKTOP_E_IO;
      uint8_t header[kHeaderSize] = {};
      bytes::PutU32(header, kMagic);
      if (pwrite(fd.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return DESKTOP_E_IO;
    } else if (static_cast<size_t>(info.st_size) != kFileSize) {
      return DESKTOP_E_CORRUPT;
    }
  }
  void* map = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (map == MAP_FAILED) return DESKTOP_E_IO;
  auto* bytes_at = static_cast<uint8_t*>(map);
  if (bytes::GetU32(bytes_at) != kMagic) {
    munmap(map, kFileSize);
    return DESKTOP_E_CORRUPT;
  }
  table->reset(new WindowTable(std::move(fd), bytes_at));
  return DESKTOP_OK;
}

WindowTable::~WindowTable() { munmap(map_, kFileSize); }

// Returns 0 both when the lock fails and when live tasks hold every slot from 1 to 0xFFFE. Slots 0
// and 0xFFFF exist in the file but are skipped by the wrap: after 0xFFFE comes 1.
HWND WindowTable::Allocate(const TaskId& owner, bool top_level) {
  FileLock lock(fd_.get(), true);
  if (!lock.held()) return 0;
  // Handles are given round-robin from the last one given, so a freed handle is not reused
  // at once and the search usually stops at the first slot it looks at.
  HWND last = bytes::GetU16(map_ + kLastGivenOffset);
  HWND candidate = last;
  std::map<TaskId, bool> alive;  // a full table holds many windows of few tasks
  for (int tries = 0; tries < 0xFFFE; ++tries) {
    candidate = static_cast<HWND>(candidate >= 0xFFFE ? 1 : candidate + 1);
    uint8_t* at = RecordAt(candidate);
    WindowRecord record;
    uint32_t flags = 0;
    ReadRecord(at, &record, &flags);
    if ((flags & kInUse) != 0) {
      auto known = alive.find(record.owner);
      // Each owner is looked up in /proc once per call, however many of the slots passed are its
      // own.
      if (known == alive.end()) known = alive.emplace(record.owner, IsTaskAlive(record.owner)).first;
      if (known->second) continue;
    }
    // The slot is free or its owner has ended; either way all 16 bytes are overwritten, so nothing
    // of the old record remains.
    bytes::PutU32(at, owner.pid);
    bytes::PutU32(at + 4, kInUse | (top_level ? kTopLevel : 0));
    bytes::PutU32(at + 8, static_cast<uint32_t>(owner.start));
    bytes::PutU32(at + 12, static_cast<uint32_t>(owner.start >> 32));
    bytes::PutU16(map_ + kLastGivenOffset, candidate);
    return candidate;
  }
  return 0;
}

void WindowTable::Release(HWND window, const TaskId& owner) {
  if (window == 0 || window == HWND_BROADCAST) return;
  FileLock lock(fd_.get(), true);
  if (!lock.held()) return;
  uint8_t* at = RecordAt(window);
  WindowRecord record;
  uint32_t flags = 0;
  ReadRecord(at, &record, &flags);
  // The owner check keeps a late or repeated release from freeing a slot that has since been given
  // to another task.
  if ((flags & kInUse) == 0 || !(record.owner == owner)) return;
  std::fill(at, at + kRecordSize, uint8_t{0});
}

// For a free slot *record is overwritten although the result is false; for 0 and HWND_BROADCAST it
// is left untouched.
bool WindowTable::Lookup(HWND window, WindowRecord* record) const {
  if (window == 0 || window == HWND_BROADCAST) return false;
  FileLock lock(fd_.get(), false);
  if (!lock.held()) return false;
  uint32_t flags = 0;
  ReadRecord(RecordAt(window), record, &flags);
  return (flags & kInUse) != 0;
}

}  // namespace platform::desktop

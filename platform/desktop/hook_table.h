// The desktop's hooks: procedures installed by one task that run in every task of the
// desktop. Each is recorded by the host file of its library and its export name, so that any
// task can load the library and call it in its own process.
//
// The file "hooks" of the desktop directory is replaced as a whole under the desktop's lock:
// a magic 0x48564C54 ("TLVH"), the next hook id (4), the count (2), then the records, newest
// first: id (4), the hook installed before it (4, 0 for none), type (2), installing task's
// handle (2), its process id (4) and start time (8), export name length (1, 1-255) and bytes,
// library path length (2, 1-4095) and bytes. A damaged file is ignored (no hook runs) and
// never written over. Every change also counts up the 16-bit word of the shared area
// "hooks-changes", so that a task asking on every key finds out with one read of memory
// whether the file must be read again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/shared_area.h"
#include "platform/desktop/task_identity.h"

namespace platform::desktop {

struct HookRecord {
  uint32_t id = 0;
  uint32_t previous = 0;
  uint16_t type = 0;
  uint16_t task = 0;
  TaskId owner;
  std::string export_name;
  std::string library;

  bool operator==(const HookRecord&) const = default;
};

class HookTable {
 public:
  explicit HookTable(std::string directory) : directory_(std::move(directory)) {}

  // Puts a hook at the head of its type's chain; *id is its new id, *previous the head it
  // replaces (0: none). DESKTOP_OK, or DESKTOP_E_CORRUPT / DESKTOP_E_IO with nothing changed.
  int Install(HookRecord record, uint32_t* id, uint32_t* previous);
  // "Installing the previous hook again": removes the newest hook of `owner` of that type
  // whose previous hook is `previous`. DESKTOP_OK, DESKTOP_E_NO_WINDOW when none matches.
  int Reinstall(uint16_t type, uint32_t previous, const TaskId& owner);
  // Removes the hooks of tasks that have ended.
  void DropEnded();

  // The hooks of a type, newest first; false (and no hooks) when the file is damaged or
  // unreadable. Reads the file again only when it has been replaced since the last call.
  bool Chain(uint16_t type, std::vector<HookRecord>* chain);
  // Every hook, newest first, as the last look at the file found them (asked on every key:
  // no copy). Empty when the file is damaged.
  const std::vector<HookRecord>& Current();

  static bool Parse(const std::string& contents, uint32_t* next_id, std::vector<HookRecord>* records);
  static std::string Format(uint32_t next_id, const std::vector<HookRecord>& records);

 private:
  bool Load(uint32_t* next_id, std::vector<HookRecord>* records) const;
  bool Store(uint32_t next_id, const std::vector<HookRecord>& records);
  // The change counter's word; nullptr when its area cannot be had (the file is then looked
  // at on every call).
  uint8_t* Changes();

  std::string directory_;
  std::unique_ptr<SharedArea> changes_;
  bool changes_tried_ = false;
  // What the last Current read, and at which count of changes.
  bool cached_ = false;
  bool cached_valid_ = true;
  uint16_t cached_changes_ = 0;
  std::vector<HookRecord> cached_records_;
};

}  // namespace platform::desktop

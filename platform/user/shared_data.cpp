/*
 * Finds a named block of memory, making it on the first request, and keeps it in a process-wide
 * table so that later requests get the same pointer. When the process has joined a desktop, the
 * block is opened through SharedArea and filed under the desktop's directory; otherwise it is
 * ordinary memory of this process. The two word functions pass single fields on to the desktop
 * layer.
 */
#include "platform/user/shared_data.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/shared_area.h"
#include "platform/user/desktop_session.h"

namespace {

using platform::desktop::SharedArea;

// A hook asks on every key: looked up without making a string.
template <typename Value>
using ByName = std::map<std::string, Value, std::less<>>;

struct Areas {
  // By desktop directory, then name; never unmapped, since callers keep pointers into them.
  ByName<ByName<std::unique_ptr<SharedArea>>> shared;
  ByName<std::vector<WORD>> local;  // without a desktop
};

Areas& AllAreas() {
  // Never deleted, so callers' pointers into the areas stay good even during exit.
  static Areas* areas = new Areas;
  return *areas;
}

}  // namespace

BYTE* GetSharedData(const char* name, WORD size) {
  if (name == nullptr || name[0] == '\0' || size == 0) return nullptr;
  const std::string_view wanted(name);
  Areas& areas = AllAreas();
  platform::desktop::Desktop* desktop = platform::user::CurrentDesktop();
  if (desktop == nullptr) {
    auto found = areas.local.find(wanted);
    // Rounded up to whole words: 5 bytes take (5 + 1) / 2 = 3 words.
    if (found == areas.local.end())
      found = areas.local.emplace(name, std::vector<WORD>((size + 1u) / 2, 0)).first;
    // A larger request is refused, since growing the vector could move memory already handed out.
    if (found->second.size() * 2 < size) return nullptr;
    return reinterpret_cast<BYTE*>(found->second.data());
  }
  auto directory = areas.shared.find(desktop->directory());
  if (directory == areas.shared.end())
    directory = areas.shared.emplace(desktop->directory(), ByName<std::unique_ptr<SharedArea>>()).first;
  auto found = directory->second.find(wanted);
  if (found != directory->second.end())
    return found->second->size() == size ? found->second->data() : nullptr;
  std::unique_ptr<SharedArea> area;
  // A failed open is not recorded, so the next request tries again.
  if (SharedArea::Open(desktop->directory(), name, size, &area) != 0) return nullptr;
  BYTE* data = area->data();
  directory->second.emplace(name, std::move(area));
  return data;
}

WORD ReadSharedWord(const void* field) { return platform::desktop::ReadSharedWord(field); }
void WriteSharedWord(void* field, WORD value) { platform::desktop::WriteSharedWord(field, value); }

#include "platform/user/shared_data.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/shared_area.h"
#include "platform/user/desktop_session.h"

namespace {

struct Areas {
  // By desktop directory ("" without one) and name; never unmapped, since callers keep
  // pointers into them.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<platform::desktop::SharedArea>> shared;
  std::map<std::string, std::vector<WORD>> local;
};

Areas& AllAreas() {
  static Areas* areas = new Areas;
  return *areas;
}

}  // namespace

BYTE* GetSharedData(const char* name, WORD size) {
  if (name == nullptr || name[0] == '\0' || size == 0) return nullptr;
  Areas& areas = AllAreas();
  platform::desktop::Desktop* desktop = platform::user::CurrentDesktop();
  if (desktop == nullptr) {
    std::vector<WORD>& local = areas.local[name];
    if (local.empty()) local.assign((size + 1u) / 2, 0);
    if (local.size() * 2 < size) return nullptr;
    return reinterpret_cast<BYTE*>(local.data());
  }
  auto key = std::make_pair(desktop->directory(), std::string(name));
  auto found = areas.shared.find(key);
  if (found != areas.shared.end()) return found->second->size() == size ? found->second->data() : nullptr;
  std::unique_ptr<platform::desktop::SharedArea> area;
  if (platform::desktop::SharedArea::Open(desktop->directory(), name, size, &area) != 0) return nullptr;
  BYTE* data = area->data();
  areas.shared.emplace(std::move(key), std::move(area));
  return data;
}

WORD ReadSharedWord(const void* field) { return platform::desktop::ReadSharedWord(field); }
void WriteSharedWord(void* field, WORD value) { platform::desktop::WriteSharedWord(field, value); }

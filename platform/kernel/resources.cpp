/*
 * Keeps one resource bundle for each instance handle and finds menus, accelerators, dialogs, icons
 * and strings in it. RegisterResources has to come first; until then lookups for that instance
 * find nothing. The Find functions fetch the bundle and search one of its arrays by name, and the
 * pointers they return lead into the bundle itself, so it must outlive its users.
 */
#include "platform/kernel/resources.h"

#include <strings.h>

#include <cstring>
#include <map>

namespace platform {
namespace {

std::map<HINSTANCE, const res::Bundle*>& Registry() {
  // Built on the first call, so registering from a static initializer in another source works
  // whatever order those run in.
  static std::map<HINSTANCE, const res::Bundle*> registry;
  return registry;
}

template <typename T>
const T* FindByName(const T* items, uint16_t count, const char* name) {
  if (items == nullptr || name == nullptr) return nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    if (items[i].name != nullptr && strcasecmp(items[i].name, name) == 0) return &items[i];
  }
  return nullptr;
}

}  // namespace

void RegisterResources(HINSTANCE instance, const res::Bundle* bundle) { Registry()[instance] = bundle; }

const res::Bundle* ResourcesOf(HINSTANCE instance) {
  auto found = Registry().find(instance);
  return found == Registry().end() ? nullptr : found->second;
}

const res::Menu* FindMenuResource(HINSTANCE instance, const char* name) {
  const res::Bundle* bundle = ResourcesOf(instance);
  return bundle ? FindByName(bundle->menus, bundle->menu_count, name) : nullptr;
}

const res::AcceleratorTable* FindAcceleratorResource(HINSTANCE instance, const char* name) {
  const res::Bundle* bundle = ResourcesOf(instance);
  return bundle ? FindByName(bundle->accelerators, bundle->accelerator_count, name) : nullptr;
}

const res::Dialog* FindDialogResource(HINSTANCE instance, const char* name) {
  const res::Bundle* bundle = ResourcesOf(instance);
  return bundle ? FindByName(bundle->dialogs, bundle->dialog_count, name) : nullptr;
}

const res::Icon* FindIconResource(HINSTANCE instance, const char* name) {
  const res::Bundle* bundle = ResourcesOf(instance);
  return bundle ? FindByName(bundle->icons, bundle->icon_count, name) : nullptr;
}

}  // namespace platform

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size) {
  const res::Bundle* bundle = platform::ResourcesOf(instance);
  if (bundle == nullptr || buffer == nullptr || size <= 0) return 0;
  for (uint16_t i = 0; i < bundle->string_count; ++i) {
    if (bundle->strings[i].id != id) continue;
    size_t length = std::strlen(bundle->strings[i].text);
    // With a size of 4, "Hello" is cut to "Hel" and the result is 3.
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(buffer, bundle->strings[i].text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  }
  // Reached when the bundle lacks the id; without a bundle the function has already returned and
  // left the buffer unchanged.
  buffer[0] = '\0';
  return 0;
}

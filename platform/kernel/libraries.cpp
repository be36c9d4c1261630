#include "platform/kernel/libraries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/kernel/host_file.h"

namespace platform::kernel {
namespace {

struct Loaded {
  void* module = nullptr;
  link_map* map = nullptr;
  std::string host_path;
  std::string loaded_as;  // the name dlopen was given
  dev_t device = 0;
  ino_t inode = 0;
  int loads = 0;
};

// Handles start at 32, above the failure values.
constexpr HINSTANCE kFirstHandle = 32;

std::map<HINSTANCE, Loaded>& Libraries() {
  static std::map<HINSTANCE, Loaded> libraries;
  return libraries;
}

HINSTANCE FreeHandle() {
  auto& libraries = Libraries();
  for (unsigned h = kFirstHandle; h < 0xFFFF; ++h)
    if (libraries.count(static_cast<HINSTANCE>(h)) == 0) return static_cast<HINSTANCE>(h);
  return 0;
}

// A name for dlopen that reaches the file through the descriptor. The loader takes a name
// it has loaded before for that library, so a descriptor number used by an earlier load gets
// a name spelled differently.
std::string NameThroughDescriptor(int fd) {
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  for (int spelling = 0;; ++spelling) {
    bool taken = false;
    for (const auto& entry : Libraries()) taken = taken || entry.second.loaded_as == name;
    if (!taken) return name;
    name.insert(std::string("/proc/self/fd/").size(), "./");
  }
}

bool SafeOwner(const struct stat& info) {
  if (info.st_uid != 0 && info.st_uid != geteuid()) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

HINSTANCE LoadLibraryFile(const std::string& host_path) {
  if (host_path.empty() || host_path[0] != '/') return LIBRARY_E_NOT_FOUND;
  // The checks and the load see the same file: the one this descriptor holds.
  host::UniqueFd fd = host::OpenRegular(host_path, O_RDONLY);
  if (!fd.valid()) return errno == ENOENT || errno == ENOTDIR ? LIBRARY_E_NOT_FOUND : LIBRARY_E_ACCESS;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return LIBRARY_E_ACCESS;
  if (!SafeOwner(info)) return LIBRARY_E_ACCESS;
  for (auto& [handle, loaded] : Libraries()) {
    if (loaded.device == info.st_dev && loaded.inode == info.st_ino) {
      ++loaded.loads;
      return handle;
    }
  }
  HINSTANCE handle = FreeHandle();
  if (handle == 0) return LIBRARY_E_NO_HANDLE;
  // A path with a slash is never searched for; /proc/self/fd names exactly the file checked.
  const std::string by_descriptor = NameThroughDescriptor(fd.get());
  void* module = dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return LIBRARY_E_INVALID;
  Loaded loaded;
  loaded.module = module;
  dlinfo(module, RTLD_DI_LINKMAP, &loaded.map);
  loaded.host_path = host_path;
  loaded.loaded_as = by_descriptor;
  loaded.device = info.st_dev;
  loaded.inode = info.st_ino;
  loaded.loads = 1;
  Libraries().emplace(handle, std::move(loaded));
  return handle;
}

bool FindExportOf(const void* procedure, HINSTANCE* library, std::string* host_path,
                  std::string* export_name) {
  Dl_info info;
  link_map* map = nullptr;
  if (procedure == nullptr || dladdr1(procedure, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return false;
  if (info.dli_sname == nullptr || info.dli_saddr != procedure) return false;
  for (auto& [handle, loaded] : Libraries()) {
    if (loaded.map != map) continue;
    // The name must bind back to the same entry through the library's own exports.
    if (dlsym(loaded.module, info.dli_sname) != procedure) return false;
    *library = handle;
    *host_path = loaded.host_path;
    *export_name = info.dli_sname;
    return true;
  }
  return false;
}

std::string LibraryPath(HINSTANCE library) {
  auto found = Libraries().find(library);
  return found == Libraries().end() ? std::string() : found->second.host_path;
}

}  // namespace platform::kernel

FARPROC GetProcAddress(HINSTANCE library, const char* name) {
  auto found = platform::kernel::Libraries().find(library);
  if (found == platform::kernel::Libraries().end() || name == nullptr) return nullptr;
  void* entry = dlsym(found->second.module, name);
  // dlsym also searches what the library depends on; only its own exports count.
  Dl_info info;
  link_map* map = nullptr;
  if (entry == nullptr || dladdr1(entry, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map != found->second.map)
    return nullptr;
  return reinterpret_cast<FARPROC>(entry);
}

void FreeLibrary(HINSTANCE library) {
  auto& libraries = platform::kernel::Libraries();
  auto found = libraries.find(library);
  if (found == libraries.end()) return;
  if (--found->second.loads > 0) return;
  dlclose(found->second.module);
  libraries.erase(found);
}

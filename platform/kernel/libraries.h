// Dynamic-link libraries: ELF shared objects loaded by the full host path of their file, never
// through the system's library search, with their entries bound by export name. A library
// links nothing of the platform: it calls the entries of the program that loads it, so a
// process has one window manager whatever it loads.
#pragma once

#include <string>

#include "platform/kernel/types.h"

using FARPROC = void (*)();

// The entry of a library by its export name; 0 when the library has no such export or the
// handle is not a loaded library.
FARPROC GetProcAddress(HINSTANCE library, const char* name);
// Drops one load of the library; the file is unloaded with its last one.
void FreeLibrary(HINSTANCE library);

namespace platform::kernel {

// Results of LoadLibraryFile below 32 are failures, as LoadLibrary's were.
constexpr HINSTANCE LIBRARY_E_NOT_FOUND = 2;
constexpr HINSTANCE LIBRARY_E_ACCESS = 5;    // not owned by the user or root, or writable by others
constexpr HINSTANCE LIBRARY_E_INVALID = 11;  // not a loadable library
constexpr HINSTANCE LIBRARY_E_NO_HANDLE = 8;

// Loads the host file at the absolute `host_path`. A file already loaded (the same file, by
// device and inode, under any name) is loaded once and counted. The file must be a regular
// file owned by the user or by root with no write permission for group or others: a shared
// drive must not run another user's code in every task.
HINSTANCE LoadLibraryFile(const std::string& host_path);

// The library of a loaded file and the export whose entry `procedure` is; false when the
// address is the entry of no export of a library loaded here.
bool FindExportOf(const void* procedure, HINSTANCE* library, std::string* host_path,
                  std::string* export_name);

// The host path a library was loaded from (empty for an unknown handle).
std::string LibraryPath(HINSTANCE library);

}  // namespace platform::kernel

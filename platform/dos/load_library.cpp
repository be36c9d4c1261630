/*
 * Maps a DOS path to a host file and passes that to the kernel's loader, answering with a small
 * failure code when the path names no file.
 */
#include "platform/dos/load_library.h"

#include "platform/dos/errors.h"
#include "platform/dos/resolve.h"

HINSTANCE LoadLibrary(const char* dos_path) {
  platform::dos::ResolvedPath resolved;
  int result = platform::dos::ResolvePath(dos_path, &resolved);
  // Only a missing folder gives 3; any other resolving error counts as no such file.
  if (result < 0)
    return result == -platform::dos::DOSERR_PATH_NOT_FOUND ? 3 : platform::kernel::LIBRARY_E_NOT_FOUND;
  if (!resolved.exists) return platform::kernel::LIBRARY_E_NOT_FOUND;
  if (resolved.is_directory) return platform::kernel::LIBRARY_E_ACCESS;
  return platform::kernel::LoadLibraryFile(resolved.host);
}

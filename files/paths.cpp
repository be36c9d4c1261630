/*
 * Splits, joins and adjusts DOS paths in buffers owned by the caller, and reads the current
 * directory of a given drive. Splitting and joining share a helper that converts to upper case as
 * it copies and then adds the NUL, so its target needs length + 1 bytes. The drive query changes
 * the current drive for a moment and selects the old one again before it returns.
 */
#include "files/paths.h"

#include <cstring>
#include <string>

#include "files/file_services.h"
#include "platform/kernel/text.h"

namespace {

void CopyUpper(char* out, const char* from, size_t length) {
  for (size_t i = 0; i < length; ++i) out[i] = AnsiUpperChar(from[i]);
  out[length] = '\0';
}

}  // namespace

void SplitPath(const char* path, char* drive, char* directory, char* name) {
  const char* at = path;
  while (*at == ' ') ++at;

  // A colon can be at index 30 at most, so the drive has up to 31 characters and fills its 32-byte
  // buffer with the NUL.
  const size_t scan = strnlen(at, 31);
  const char* colon = static_cast<const char*>(std::memchr(at, ':', scan));
  if (colon != nullptr) {
    CopyUpper(drive, at, static_cast<size_t>(colon - at) + 1);
    at = colon + 1;
  } else {
    drive[0] = '\0';
  }

  // A backslash at index 70 is the last one seen, giving 71 characters and a NUL in 72 bytes.
  const size_t considered = strnlen(at, 71);
  const char* last_backslash = nullptr;
  for (size_t i = 0; i < considered; ++i)
    if (at[i] == '\\') last_backslash = at + i;
  if (last_backslash != nullptr) {
    CopyUpper(directory, at, static_cast<size_t>(last_backslash - at) + 1);
    at = last_backslash + 1;
  } else {
    directory[0] = '\0';
  }

  CopyUpper(name, at, strnlen(at, kNameTextSize - 1));
}

int MakePath(char* result, const char* drive, const char* directory, const char* name, size_t size) {
  std::string path;
  if (drive != nullptr && drive[0] != '\0') {
    path.push_back(AnsiUpperChar(drive[0]));
    path.push_back(':');
  }
  path.push_back('\\');
  // A directory of "\" adds nothing, and the next line then finds the root backslash and does not
  // double it.
  if (directory != nullptr) path += directory[0] == '\\' ? directory + 1 : directory;
  if (path.back() != '\\') path.push_back('\\');
  if (name != nullptr) path += name;
  if (path.size() + 1 > size) {
    if (size > 0) result[0] = '\0';
    return FERR_PATH_NOT_FOUND;
  }
  CopyUpper(result, path.c_str(), path.size());
  return 0;
}

void EnsureTrailingBackslash(char* path, size_t size) {
  const size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\') return;
  // Two more bytes are needed, the backslash and the NUL: "abc" in a 4-byte buffer stays as it is.
  if (length + 2 > size) return;
  path[length] = '\\';
  path[length + 1] = '\0';
}

void StripTrailingBackslash(char* path) {
  const size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '\\') path[length - 1] = '\0';
}

int GetDriveDirectory(const char* path, char* text, size_t size) {
  char kept[3];
  DosGetDrive(kept);
  int result = FsSelectDrive(path);
  if (result >= 0) {
    result = FsGetDirectory(text, size);
  } else if (size > 0) {
    text[0] = '\0';
  }
  // Runs after a failed selection too, so both outcomes end with the earlier drive selected.
  DosSelectDrive(kept);
  return result;
}

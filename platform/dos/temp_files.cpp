/*
 * Picks a name for a temporary file and, unless the caller supplies the number, creates the file.
 * CreateTempFile has TempFolder find or make the folder, then puts the same name behind its DOS
 * path for the caller and behind its host path for the file system. A free number is found by
 * attempting exclusive creation on one candidate after another, so the file system settles races
 * between processes. Negative error codes travel up until GetTempFileName turns them into 0.
 */
#include "platform/dos/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/dos/resolve.h"
#include "platform/kernel/host_file.h"

namespace platform::dos {
namespace {

// The default folder is the user's own: made 0700, and refused when it is a link, another
// user's, or open to others, since its names are easy to guess.
bool PrivateFolder(const std::string& host) {
  struct stat info;
  // lstat describes a link itself, so a link to a folder fails S_ISDIR. Mode 0755 leaves 055 under
  // the mask and is refused.
  if (lstat(host.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

int TempFolder(BYTE drive, ResolvedPath* folder) {
  std::string directory;
  if (drive & TF_FORCEDRIVE) {
    char letter = static_cast<char>(drive & 0x7F);
    // For a forced drive 0xE3 the mask leaves 'c', which becomes 'C' here.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -DOSERR_INVALID_DRIVE;
    directory = std::string(1, letter) + ":\\";
  } else {
    directory = TempDirectorySetting();
  }
  if (int result = ResolvePath(directory.c_str(), folder); result < 0) return result;
  const bool private_default = !(drive & TF_FORCEDRIVE) && TempDirectoryIsDefault();
  if (!folder->exists) {
    // Only the last folder can be made, since ResolvePath has already failed if one above it is
    // missing.
    if (!IsValidNewName(folder->last_given) ||
        mkdir(folder->host.c_str(), private_default ? 0700 : 0777) != 0)
      return -DOSERR_PATH_NOT_FOUND;
    NoteEntryCreated(folder->host);
    // The first result still describes a missing entry; resolving again fills in the folder's
    // state for the checks below.
    if (int result = ResolvePath(directory.c_str(), folder); result < 0) return result;
  }
  if (!folder->is_directory) return -DOSERR_PATH_NOT_FOUND;
  if (private_default && !PrivateFolder(folder->host)) return -DOSERR_PATH_NOT_FOUND;
  return 0;
}

// Characters that IsShortName refuses are skipped, not replaced, and a null prefix gives just "~".
// "cortalvo" becomes "~COR".
std::string Stem(const char* prefix) {
  std::string stem = "~";
  for (const char* at = prefix; at != nullptr && *at != '\0' && stem.size() < 4; ++at) {
    std::string one = UpperAscii(std::string(1, *at));
    if (IsShortName(one) && one != "~") stem += one;
  }
  return stem;
}

int CopyOut(const std::string& value, char* text, size_t size) {
  if (value.size() + 1 > size) return -DOSERR_NOT_ENOUGH_MEMORY;
  std::memcpy(text, value.c_str(), value.size() + 1);
  return 0;
}

}  // namespace

int CreateTempFile(BYTE drive, const char* prefix, UINT unique, char* text, size_t size, UINT* used) {
  // Emptied first, so that each failure below leaves an empty text.
  if (size > 0) text[0] = '\0';
  ResolvedPath folder;
  if (int result = TempFolder(drive, &folder); result < 0) return result;
  const std::string stem = Stem(prefix);
  std::string dos_folder = DosPathOf(folder);
  if (dos_folder.back() != '\\') dos_folder += '\\';
  auto name_of = [&](unsigned number) {
    // Four characters of stem, four digits and ".TMP" make 12, plus the NUL.
    char name[16];
    std::snprintf(name, sizeof name, "%s%04X.TMP", stem.c_str(), number);
    return std::string(name);
  };
  // A link or device planted in the folder is never written through.
  auto planted = [](const std::string& host_path) {
    struct stat info;
    return lstat(host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  };
  if (unique != 0) {
    const std::string name = name_of(unique);
    if (planted(folder.host + "/" + name)) return -DOSERR_ACCESS_DENIED;
    if (int result = CopyOut(dos_folder + name, text, size); result < 0) return result;
    *used = unique;
    return 0;
  }
  const unsigned start =
      (static_cast<unsigned>(getpid()) * 2654435761u) ^ static_cast<unsigned>(time(nullptr));
  // Each 16-bit number comes up once, wrapping at the top: 0xFFFE, 0xFFFF, 0 (skipped), 1.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    const unsigned number = (start + attempt) & 0xFFFF;
    if (number == 0) continue;  // 0 is the failure result
    const std::string name = name_of(number);
    const std::string host_path = folder.host + "/" + name;
    if (!host::CreateExclusive(host_path, 0600, O_WRONLY).valid()) {
      if (errno != EEXIST) return ErrorFromErrno(errno);
      // A plain file only means that the number is taken; anything else ends the search.
      if (planted(host_path)) return -DOSERR_ACCESS_DENIED;
      continue;
    }
    NoteEntryCreated(host_path);
    if (int result = CopyOut(dos_folder + name, text, size); result < 0) {
      // The caller never learns this name, so the file must not stay behind.
      unlink(host_path.c_str());
      return result;
    }
    *used = static_cast<UINT>(number);
    return 0;
  }
  return -DOSERR_FILE_EXISTS;
}

}  // namespace platform::dos

UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* buffer) {
  UINT used = 0;
  if (platform::dos::CreateTempFile(drive, prefix, unique, buffer, 144, &used) < 0) return 0;
  return used;
}

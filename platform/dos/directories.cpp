/*
 * Carries out DOS directory calls on the host: each path goes through ResolvePath, and the host
 * call then works on the resolved host path. Current directories live in the drive table as DOS
 * text, which changing, removing and reading a directory share. A search reads the whole host
 * directory in FindFirst and keeps the matches in the caller's FindState, so FindNext only steps
 * through that list.
 */
#include "platform/dos/directories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "platform/dos/clock.h"
#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/resolve.h"

namespace platform::dos {

namespace {

// An empty side adds no backslash, so a directory in the root becomes "MAIL", the same form the
// drive table stores and RemoveDirectory compares with.
std::string JoinDos(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (name.empty()) return directory;
  return directory + "\\" + name;
}

// Each special bit of the entry must have been asked for: a hidden directory stays out when only
// ATTR_DIRECTORY is given.
bool Wanted(int attributes, WORD asked) {
  const WORD special = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  return (attributes & special & ~asked) == 0;
}

FindEntry EntryOf(const std::string& dos_name, const std::string& host_path, int attributes) {
  FindEntry entry;
  // Copies at most size - 1 characters into a zero-filled array, so the name stays terminated.
  std::strncpy(entry.name, dos_name.c_str(), sizeof entry.name - 1);
  entry.attributes = static_cast<BYTE>(attributes);
  struct stat info;
  // When stat fails the entry is still returned, with date, time and size 0.
  if (stat(host_path.c_str(), &info) == 0) {
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    entry.date = PackDosDate(local);
    entry.time = PackDosTime(local);
    entry.size = S_ISREG(info.st_mode) ? static_cast<DWORD>(std::min<off_t>(info.st_size, 0xFFFFFFFF)) : 0;
  }
  return entry;
}

}  // namespace

int MakeDirectory(const char* path) {
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (resolved.exists) return -DOSERR_ACCESS_DENIED;
  if (!IsValidNewName(resolved.last_given)) return -DOSERR_PATH_NOT_FOUND;
  if (mkdir(resolved.host.c_str(), 0777) != 0) return ErrorFromErrno(errno);
  NoteEntryCreated(resolved.host);
  return 0;
}

int RemoveDirectory(const char* path) {
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (!resolved.exists || !resolved.is_directory) return -DOSERR_PATH_NOT_FOUND;
  // Must come before the next test: a root joins to the empty text, which would equal the current
  // directory of a drive standing at its root and give -16 instead.
  if (resolved.last.empty()) return -DOSERR_ACCESS_DENIED;  // a drive's root
  if (JoinDos(resolved.dos_directory, resolved.last) == CurrentDirectoryOf(resolved.drive))
    return -DOSERR_CURRENT_DIRECTORY;
  // Hosts may report a non-empty directory as either errno; ErrorFromErrno alone would turn EEXIST
  // into "file exists".
  if (rmdir(resolved.host.c_str()) != 0) return errno == ENOTEMPTY || errno == EEXIST ? -DOSERR_ACCESS_DENIED : ErrorFromErrno(errno);
  return 0;
}

int ChangeDirectory(const char* path) {
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  if (!resolved.exists || !resolved.is_directory) return -DOSERR_PATH_NOT_FOUND;
  // Stores the resolved DOS names, not the caller's spelling.
  SetCurrentDirectoryOf(resolved.drive, JoinDos(resolved.dos_directory, resolved.last));
  return 0;
}

int GetCurrentDirectory(int drive, char* text, size_t size) {
  if (!DriveIsPresent(drive)) return -DOSERR_INVALID_DRIVE;
  std::string current = CurrentDirectoryOf(drive);
  // The size includes the terminator: "MAIL" needs 5 bytes. Nothing is written when it does not
  // fit.
  if (current.size() + 1 > size) return -DOSERR_NOT_ENOUGH_MEMORY;
  std::memcpy(text, current.c_str(), current.size() + 1);
  return 0;
}

int FindFirst(const char* pattern, WORD attributes, FindState* state, FindEntry* entry) {
  *state = FindState{};
  ResolvedPath resolved;
  if (int result = ResolvePath(pattern, &resolved); result < 0) return result;
  const std::string wanted = resolved.last_given;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(resolved.host_directory.c_str()), closedir);
  if (!listing) return -DOSERR_PATH_NOT_FOUND;
  std::vector<std::string> host_names;
  while (dirent* found = readdir(listing.get())) {
    std::string name = found->d_name;
    if (name != "." && name != "..") host_names.push_back(name);
  }
  // readdir promises no order; sorting by host name makes results repeatable and decides which of
  // two clashing names wins below.
  std::sort(host_names.begin(), host_names.end());

  const bool in_root = resolved.dos_directory.empty();
  std::set<std::string> seen;
  if (!wanted.empty() && (attributes & ATTR_DIRECTORY) && !in_root) {
    for (const char* dots : {".", ".."}) {
      if (MatchesPattern(wanted, dots)) state->entries.push_back(EntryOf(dots, resolved.host_directory, ATTR_DIRECTORY));
    }
  }
  for (const std::string& host_name : host_names) {
    std::string dos_name = DosNameOf(host_name);
    // Two host names can share one DOS name, such as "README.TXT" and "readme.txt". Only the first
    // in sorted order is listed, since a DOS program could not tell them apart.
    if (wanted.empty() || !MatchesPattern(wanted, dos_name) || !seen.insert(dos_name).second) continue;
    std::string host_path = resolved.host_directory + (resolved.host_directory == "/" ? "" : "/") + host_name;
    int found_attributes = HostAttributes(host_path);
    // A negative value means the attributes could not be read, so the entry is skipped rather than
    // ending the search.
    if (found_attributes < 0 || !Wanted(found_attributes, attributes)) continue;
    state->entries.push_back(EntryOf(dos_name, host_path, found_attributes));
  }
  // Delivers the first match, or -18 when the list is empty.
  return FindNext(state, entry);
}

int FindNext(FindState* state, FindEntry* entry) {
  // The entry is left untouched at the end, and further calls give the same result.
  if (state->next >= state->entries.size()) return -DOSERR_NO_MORE_FILES;
  *entry = state->entries[state->next++];
  return 0;
}

}  // namespace platform::dos

/*
 * Puts the platform's DOS file calls behind functions that mostly return a handle, count, position
 * or 0, and a negative file error code on failure. Replacing a file goes past the DOS handles to
 * the host file, after checks made through DOS calls. The length and size functions are built from
 * seeks and take care of the caller's position, and the date and time functions convert between
 * packed DOS words and the mail format.
 */
#include "files/dos_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/dos/directories.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/resolve.h"
#include "platform/kernel/host_file.h"

namespace dos = platform::dos;

namespace {

// Translates negative results only; handles and byte counts pass through unchanged.
int Code(int result) { return result < 0 ? FileErrorFromDos(result) : result; }

}  // namespace

int DosOpen(const char* path, WORD mode) {
  // Access and sharing share one byte. Without this test the cast would drop the high bits, and
  // 0x102 would pass as 0x02.
  if (mode > 0xFF) return FERR_INVALID_FUNCTION;
  const BYTE access_and_sharing = mode == kOpenShared ? 0x42 : static_cast<BYTE>(mode);
  return Code(dos::Open(path, access_and_sharing));
}

int DosCreate(const char* path, WORD attributes) { return Code(dos::Create(path, attributes)); }

int DosClose(int handle) { return Code(dos::Close(handle)); }

int DosCommit(int handle) { return Code(dos::Commit(handle)); }

int DosRead(int handle, void* buffer, UINT count) { return Code(dos::Read(handle, buffer, count)); }

int DosWrite(int handle, const void* buffer, UINT count) {
  // In DOS a write of no bytes sets the file's length to the current position. An empty write must
  // therefore not get through; DosSetLength calls dos::Write itself when it wants that effect.
  if (count == 0) return 0;
  return Code(dos::Write(handle, buffer, count));
}

LONG DosSeek(int handle, LONG offset, int origin) {
  DWORD position = 0;
  int result = dos::Seek(handle, offset, origin, &position);
  if (result < 0) return FileErrorFromDos(result);
  return static_cast<LONG>(position);
}

int DosDelete(const char* path) { return Code(dos::Delete(path)); }

int DosReplaceFile(const char* path, const void* data, DWORD size) {
  dos::ResolvedPath target;
  if (int result = dos::ResolvePath(path, &target); result < 0) return Code(result);
  // Refuses a path without a last part to name a file, and one that names a directory.
  if (target.last_given.empty() || target.is_directory) return FERR_ACCESS_DENIED;
  mode_t mode = 0666;
  if (target.exists) {
    // A read-only file stays (whoever runs this), and asking for write access applies other
    // opens' sharing modes, as creating the file anew would.
    const int attributes = dos::GetAttributes(path);
    if (attributes >= 0 && (attributes & dos::ATTR_READ_ONLY) != 0) return FERR_ACCESS_DENIED;
    const int handle = dos::Open(path, dos::OPEN_WRITE | dos::SHARE_DENY_NONE);
    if (handle < 0) return Code(handle);
    // The open was only a test of access and sharing; the replacement below does not use the
    // handle.
    dos::Close(handle);
    struct stat info;
    // An existing file passes its permission bits on to its replacement; 0666 remains for a new
    // file or when stat fails.
    if (stat(target.host.c_str(), &info) == 0) mode = info.st_mode & 0777;
  } else if (!dos::IsValidNewName(target.last_given)) {
    return FERR_PATH_NOT_FOUND;
  }
  const std::string_view contents(static_cast<const char*>(data), size);
  if (!platform::host::ReplaceFileAtomically(target.host, contents, mode)) {
    // errno has to be read before any other call can change it. A used-up quota is reported as a
    // full disk.
    return errno == ENOSPC || errno == EDQUOT ? FERR_DISK_FULL : Code(dos::ErrorFromErrno(errno));
  }
  if (target.exists) {
    chmod(target.host.c_str(), mode);  // the new file was made under the umask
  } else {
    dos::NoteEntryCreated(target.host);
  }
  return 0;
}

int DosRename(const char* old_path, const char* new_path) { return Code(dos::Rename(old_path, new_path)); }

// Seeks to the wanted length and writes nothing there, which cuts or extends the file. A position
// inside the new length is restored, while one beyond it stays at the new end: with length 40,
// position 10 comes back but position 100 becomes 40.
int DosSetLength(int handle, LONG length) {
  LONG old_position = DosSeek(handle, 0, 1);
  if (old_position < 0) return old_position;
  LONG moved = DosSeek(handle, length, 0);
  if (moved < 0) return moved;
  if (int result = Code(dos::Write(handle, nullptr, 0)); result < 0) return result;
  if (old_position < length) {
    LONG back = DosSeek(handle, old_position, 0);
    if (back < 0) return back;
  }
  return 0;
}

int FileExists(const char* name) {
  dos::FindState state;  // not the search area of the directory searches
  dos::FindEntry entry;
  // Attributes 0 leave out directories and hidden or system files, so those names give 0, as does
  // any search error.
  return dos::FindFirst(name, 0, &state, &entry) == 0 ? 1 : 0;
}

LONG FileSize(int handle) {
  LONG old_position = DosSeek(handle, 0, 1);
  if (old_position < 0) return old_position;
  LONG end = DosSeek(handle, 0, 2);
  // Seeks back before looking at the result of the seek to the end, so the caller's position is
  // restored even if that one failed.
  LONG back = DosSeek(handle, old_position, 0);
  if (end < 0) return end;
  if (back < 0) return back;
  return end;
}

DWORD GetFileDate(int handle) {
  WORD date = 0;
  WORD time = 0;
  if (dos::GetFileDateTime(handle, &date, &time) < 0) return 0;
  const DWORD year = (date >> 9) + 80;  // year - 1900
  const DWORD month = (date >> 5) & 0x0F;
  const DWORD day = date & 0x1F;
  // High word: year since 1900 and month; low word: day in the high byte, low byte 0. 14 March
  // 1995 is 0x1E6E in DOS form and comes out as 0x5F030E00.
  return ((year * 256 + month) << 16) | (day * 256);
}

DWORD GetFileTime(int handle) {
  WORD date = 0;
  WORD time = 0;
  if (dos::GetFileDateTime(handle, &date, &time) < 0) return 0;
  const DWORD hour = time >> 11;
  const DWORD minute = (time >> 5) & 0x3F;
  const DWORD seconds = (time & 0x1F) * 2;
  // Same layout as the date: 13:45:30 becomes 0x0D2D1E00. Midnight comes out as 0, the same value
  // as a failed call.
  return ((hour * 256 + minute) << 16) | (seconds * 256);
}

int SetFileDate(int handle, DWORD mail_date) {
  WORD date = 0;
  WORD time = 0;
  // DOS sets date and time together, so the current pair is read first and the time goes back
  // unchanged.
  if (int result = dos::GetFileDateTime(handle, &date, &time); result < 0) return FileErrorFromDos(result);
  const WORD year = HIBYTE(HIWORD(mail_date));  // year - 1900
  const WORD month = LOBYTE(HIWORD(mail_date));
  const WORD day = HIBYTE(LOWORD(mail_date));
  // The reverse of GetFileDate: (95 - 80) * 512 + 3 * 32 + 14 = 0x1E6E. DOS years start at 1980
  // and take 7 bits, so the year must be from 80 to 207.
  date = static_cast<WORD>((year - 80) * 512 + month * 32 + day);
  return Code(dos::SetFileDateTime(handle, date, time));
}

int SetFileTime(int handle, DWORD mail_time) {
  WORD date = 0;
  WORD time = 0;
  if (int result = dos::GetFileDateTime(handle, &date, &time); result < 0) return FileErrorFromDos(result);
  const WORD hours = HIBYTE(HIWORD(mail_time));
  const WORD minutes = LOBYTE(HIWORD(mail_time));
  const WORD seconds = HIBYTE(LOWORD(mail_time));
  // DOS stores seconds in steps of two, so an odd second is rounded down: 31 is stored as 15 and
  // reads back as 30.
  time = static_cast<WORD>(hours * 2048 + minutes * 32 + seconds / 2);
  return Code(dos::SetFileDateTime(handle, date, time));
}

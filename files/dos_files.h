// The quiet file primitives: they call the DOS services and turn every failure into a code of
// file_errors.h. They report nothing; the reporting operations (file_services.h) wrap them.
// Handles are the DOS services' 16-bit file handles; offsets and lengths are 32-bit.
#pragma once

#include <cstddef>

#include "files/file_errors.h"
#include "platform/kernel/types.h"

// Room for a path of 71 characters and its NUL, as the client keeps paths.
constexpr size_t kPathBufferSize = 72;

// Mode 16 opens for reading and writing with others free to share (0x42); any other mode is
// the DOS access-and-sharing byte (32 read only barring writers, 18 read and write barring
// everybody, 0x20, 0x12 ...).
constexpr WORD kOpenShared = 16;
int DosOpen(const char* path, WORD mode);
// A new or emptied file, open for reading and writing.
int DosCreate(const char* path, WORD attributes);
int DosClose(int handle);
// The bytes read, 0 at the end of the file.
int DosRead(int handle, void* buffer, UINT count);
// The bytes written, fewer than asked when the disk is full (without a code); a count of 0
// returns 0 and does nothing.
int DosWrite(int handle, const void* buffer, UINT count);
// origin 0 start, 1 current, 2 end: the new position, or the code.
LONG DosSeek(int handle, LONG offset, int origin);
int DosDelete(const char* path);
// Flushes the file's data to the disk. 0 or the code.
int DosCommit(int handle);
// Writes `size` bytes as the whole new content of `path`: under a temporary name beside it,
// fsynced, then renamed over the old file in one step, so that the old file stays as it was
// on any failure (a full disk included) and no moment is without one of the two. The old
// file must be one this program may write (not read-only, not held by an open that bars
// writers). 0 or the code.
int DosReplaceFile(const char* path, const void* data, DWORD size);
int DosRename(const char* old_path, const char* new_path);
// Cuts or extends the file to the length; the position comes back to where it was when that
// lay before the new end, else it stays at the new end.
int DosSetLength(int handle, LONG length);

// 1 when an ordinary file (no hidden, system or directory entry) matches the name or pattern.
int FileExists(const char* name);
// The file's length; the position is kept. The code on failure.
LONG FileSize(int handle);
// The file's date as a MailDate: high word (year - 1900) * 256 + month, low word day * 256.
// 0 when the handle names no file.
DWORD GetFileDate(int handle);
// The file's time as a MailTime: high word hour * 256 + minute, low word seconds * 256.
// Seconds are even: DOS keeps file times in two-second steps. 0 when the handle names no file.
DWORD GetFileTime(int handle);
// Sets the file's date, keeping its time; the weekday byte is ignored.
int SetFileDate(int handle, DWORD mail_date);
// Sets the file's time, keeping its date; an odd second becomes the even second before it and
// the hundredths are ignored.
int SetFileTime(int handle, DWORD mail_time);

// DOS file services: files named by DOS paths, opened under small integer handles that this
// layer owns and maps onto host descriptors. Results are 0 or more on success, or a negated
// DOS error number (errors.h).
#pragma once

#include "platform/kernel/types.h"

namespace platform::dos {

// The open mode byte: access in bits 0-2, sharing in bits 4-6 (bit 7, inheritance, is
// ignored: no handle is passed to a program this layer starts).
constexpr BYTE OPEN_READ = 0x00;
constexpr BYTE OPEN_WRITE = 0x01;
constexpr BYTE OPEN_READ_WRITE = 0x02;
constexpr BYTE SHARE_COMPATIBILITY = 0x00;  // taken as deny write
constexpr BYTE SHARE_DENY_ALL = 0x10;
constexpr BYTE SHARE_DENY_WRITE = 0x20;
constexpr BYTE SHARE_DENY_READ = 0x30;
constexpr BYTE SHARE_DENY_NONE = 0x40;

// File attributes.
constexpr WORD ATTR_READ_ONLY = 0x01;
constexpr WORD ATTR_HIDDEN = 0x02;
constexpr WORD ATTR_SYSTEM = 0x04;
constexpr WORD ATTR_DIRECTORY = 0x10;
constexpr WORD ATTR_ARCHIVE = 0x20;

// The first handle given to a file (0 to 4 are the standard devices) and the last one.
constexpr int kFirstFileHandle = 5;
constexpr int kLastFileHandle = 254;

// Opens an existing file. -2 missing file, -3 missing directory, -4 no handle left, -5 a
// directory, no permission, or anything but a plain file (a symbolic link, a FIFO, a device:
// none is followed or opened), -12 a bad mode, -32 another open's sharing mode forbids it.
// An open that bars other writers reads ahead in large blocks (read_ahead.h).
int Open(const char* path, BYTE mode);
// Creates a file, or empties an existing one, open for reading and writing in compatibility
// mode. A new host file gets the name as given. ATTR_READ_ONLY makes the new file read-only
// on the host; the other attributes have no host form and are ignored. An existing file is
// emptied only after its sharing modes allow the open; a name that is not a plain file is
// refused with -5, as Open does.
int Create(const char* path, WORD attributes);
int Close(int handle);
// Reads up to count bytes; fewer only at the end of the file. 0 at the end.
int Read(int handle, void* buffer, UINT count);
// Writes all count bytes, or fails: -29 (write fault) when the disk takes fewer or none (full,
// over a quota or a size limit, broken); the position then stays where it was, and the bytes
// the disk took may be in the file. A count of 0 cuts or extends the file to the position.
int Write(int handle, const void* buffer, UINT count);
// origin 0 start, 1 current, 2 end. The new position is stored in *position.
int Seek(int handle, LONG offset, int origin, DWORD* position);
int Delete(const char* path);
// Commit file (DOS 3.3): the data written through the handle reaches the disk. A new file's
// name is durable once its folder is flushed as well.
int Commit(int handle);
// Renames or moves a file within one drive; -5 when the new name exists already, -17 for
// another drive.
int Rename(const char* old_path, const char* new_path);
// The file's modification date and time in DOS encoding (clock.h).
int GetFileDateTime(int handle, WORD* date, WORD* time);
int SetFileDateTime(int handle, WORD date, WORD time);
// The attributes of a file or directory, or a negative error.
int GetAttributes(const char* path);

// The number of handles open now; for tests and leak checks.
int OpenFileCount();

}  // namespace platform::dos

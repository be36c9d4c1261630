// DOS directory services: make, remove, change and read the current directory, and the
// search for the entries of a directory that match a pattern. Results are 0 or a negated DOS
// error number.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos/names.h"
#include "platform/kernel/types.h"

namespace platform::dos {

int MakeDirectory(const char* path);
// -5 when the directory is not empty, -16 when it is the current directory of its drive.
int RemoveDirectory(const char* path);
// Makes the directory current on its drive (the drive named in the path, else the current
// one); the current drive stays.
int ChangeDirectory(const char* path);
// The current directory of a drive (0 = A) without drive and leading backslash; -15 for a
// drive that is not present, -8 when the text does not fit.
int GetCurrentDirectory(int drive, char* text, size_t size);

struct FindEntry {
  char name[kDosNameSize] = {};
  BYTE attributes = 0;
  WORD time = 0;
  WORD date = 0;
  DWORD size = 0;
};

// A search in progress: the matching entries of one directory, taken when it starts.
struct FindState {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

// Starts a search for the entries matching the pattern's last component ("C:\MAIL\*.*").
// Plain and read-only files are always found; hidden, system and directory entries only
// when the attributes ask for them. A directory other than a root also holds "." and "..".
// Entries come in name order. -3 for a missing directory, -18 when nothing matches.
int FindFirst(const char* pattern, WORD attributes, FindState* state, FindEntry* entry);
// The next entry; -18 when there is none.
int FindNext(FindState* state, FindEntry* entry);

}  // namespace platform::dos

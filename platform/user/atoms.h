// Global atoms: names with reference counts under 16-bit values from 0xC000, the same in
// every process of the desktop, as the atoms DDE passes in its messages.
#pragma once

#include "platform/kernel/types.h"

// 0 when the name is empty or longer than 255 bytes, or no atom is left.
ATOM GlobalAddAtom(const char* name);
ATOM GlobalFindAtom(const char* name);
// 0 on success, else the atom.
ATOM GlobalDeleteAtom(ATOM atom);
// The length copied (at most size - 1 bytes and a NUL), 0 for an unknown atom.
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);

namespace platform::user {

// Where the atoms live. The process keeps its own table; the desktop session replaces it
// with the desktop's.
class AtomStore {
 public:
  virtual ~AtomStore() = default;
  virtual ATOM Add(const char* name) = 0;
  virtual ATOM Find(const char* name) = 0;
  virtual ATOM Delete(ATOM atom) = 0;
  virtual UINT GetName(ATOM atom, char* buffer, UINT size) = 0;
};

// nullptr puts the process's own table back.
void SetAtomStore(AtomStore* store);

}  // namespace platform::user

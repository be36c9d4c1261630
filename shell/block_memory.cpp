/*
 * Wraps the global memory calls and keeps the code of the last failure in one variable shared by
 * the helpers. Fail stores a code and returns it, so a helper records and reports in one step. A
 * later success does not clear the code.
 */
#include "shell/block_memory.h"

namespace {
int last_memory_error = 0;

int Fail(int code) {
  last_memory_error = code;
  return code;
}
}  // namespace

HGLOBAL AllocBlock(DWORD bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  if (block == 0) Fail(-503);
  return block;
}

int ReAllocBlock(HGLOBAL* block, DWORD bytes) {
  if (*block == 0) {
    *block = AllocBlock(bytes);
    // AllocBlock has just stored -503; Fail replaces it with -500, so the stored code matches the
    // returned one.
    return *block == 0 ? Fail(-500) : 0;
  }
  if (GlobalReAlloc(*block, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT) == 0) return Fail(-500);
  return 0;
}

void* LockBlock(HGLOBAL block) {
  void* bytes = GlobalLock(block);
  if (bytes == nullptr) Fail(-500);
  return bytes;
}

void UnlockBlock(HGLOBAL block) { GlobalUnlock(block); }

int FreeBlock(HGLOBAL* block) {
  if (*block == 0) return 0;
  while (GlobalLockCount(*block) > 0) GlobalUnlock(*block);
  if (GlobalFree(*block) != 0) return Fail(-501);
  *block = 0;
  return 0;
}

int LastMemoryError() { return last_memory_error; }

// A keyboard-hook library for the tests, loaded as KEYWATCH.EXE: it links nothing of the
// platform and calls the entries of the program that loads it. Its hook logs every key it
// sees, with the task it runs in, into a shared area and answers what the area says.
#include "tests/hook_library.h"

#include "platform/user/keyboard_hooks.h"
#include "platform/user/shared_data.h"
#include "platform/user/tasks.h"

namespace {

using namespace hook_library;

WORD* Area() { return reinterpret_cast<WORD*>(GetSharedData(kArea, kAreaSize)); }

HHOOK Previous() {
  WORD* area = Area();
  return ReadSharedWord(&area[kPrevious]) | (DWORD{ReadSharedWord(&area[kPrevious + 1])} << 16);
}

[[gnu::constructor]] void CountLoad() {
  WORD* area = Area();
  if (area != nullptr) WriteSharedWord(&area[kLoads], ReadSharedWord(&area[kLoads]) + 1);
}

}  // namespace

extern "C" {

LRESULT SEEKEY(int code, WPARAM key, LPARAM data) {
  HHOOK previous = Previous();
  if (code < 0) return DefHookProc(code, key, data, &previous);
  WORD* area = Area();
  WORD count = ReadSharedWord(&area[kCount]);
  if (count < kLogEntries) {
    WORD* entry = &area[kLog + 4 * count];
    WriteSharedWord(&entry[0], GetCurrentTask());
    WriteSharedWord(&entry[1], key);
    WriteSharedWord(&entry[2], LOWORD(static_cast<uint32_t>(data)));
    WriteSharedWord(&entry[3], HIWORD(static_cast<uint32_t>(data)));
    WriteSharedWord(&area[kCount], count + 1);
  }
  return ReadSharedWord(&area[kSwallow]);
}

// Installs SEEKEY; the hook it replaced goes into the area. Returns that hook.
DWORD INSTALLHOOK() {
  HHOOK previous = SetWindowsHook(WH_KEYBOARD, &SEEKEY);
  WORD* area = Area();
  WriteSharedWord(&area[kPrevious], LOWORD(previous));
  WriteSharedWord(&area[kPrevious + 1], HIWORD(previous));
  return previous;
}

// Installs the replaced hook again, which removes SEEKEY.
DWORD REMOVEHOOK() { return SetWindowsHook(WH_KEYBOARD, Previous()); }

// Which build of the library this is.
int MARK() { return LIBRARY_MARK; }
}

// The shared data of the test hook library (hook_library.cpp, built as KEYWATCH.EXE) and the
// tests that load it: what its hook answers, and a log of the keys it saw.
#pragma once

#include "platform/kernel/types.h"

namespace hook_library {

constexpr char kArea[] = "HOOKTEST";
// Words of the area.
constexpr int kSwallow = 0;   // what the hook returns for a key
constexpr int kLoads = 1;     // how often the library has been loaded, in any task
constexpr int kPrevious = 2;  // low and high word of the hook INSTALLHOOK replaced
constexpr int kCount = 4;     // entries in the log
constexpr int kLog = 5;       // entries: task, virtual key, key data low word, high word
constexpr int kLogEntries = 64;
constexpr WORD kAreaSize = 2 * (kLog + 4 * kLogEntries);

struct Seen {
  WORD task;
  WORD key;
  DWORD data;
};

}  // namespace hook_library

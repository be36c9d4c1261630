// The hot-key hook. Every field lives in the shared area and is read and written one whole
// word at a time, so the client and the tasks running the hook never see half a word. The
// writers keep an order that leaves each reader a usable state: a recording writes a slot
// before the count that makes it part of the hot key, and the client writes the slots before
// it calls SETKEYCOUNT.
#include "keywatch/keywatch.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/user/constants.h"
#include "platform/user/keyboard_hooks.h"
#include "platform/user/shared_data.h"
#include "platform/user/tasks.h"

BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

using namespace keywatch;

WORD* Area() { return reinterpret_cast<WORD*>(GetSharedData(kArea, kAreaSize)); }

WORD Get(const WORD* area, int field) { return ReadSharedWord(&area[field]); }
void Set(WORD* area, int field, WORD value) { WriteSharedWord(&area[field], value); }

HHOOK PreviousHook(const WORD* area) {
  return Get(area, kPrevious) | (DWORD{Get(area, kPrevious + 1)} << 16);
}

bool IsHeldDownKey(WORD key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU; }
bool AbortsRecording(WORD key) {
  return key == VK_TAB || key == VK_PAUSE || key == VK_CAPITAL || key == VK_PRINT;
}
bool IsFunctionKey(WORD key) { return key >= VK_F1 && key <= VK_F1 + 9; }

void StopRecording(WORD* area, WORD key_count) {
  Set(area, kKeyCount, key_count);
  Set(area, kRecording, 0);
}

// A recording that ends with no hot key leaves none: a held-down key left in slot 0 with key
// count 0 would otherwise be a hot key of its own and fire on every press of it.
void AbortRecording(WORD* area) {
  for (int i = 0; i < kSlotCount; ++i) Set(area, kSlots + i, 0);
  StopRecording(area, 0);
}

// One key press while a recording runs.
void Record(WORD* area, WORD key) {
  const WORD count = Get(area, kKeyCount);
  if (AbortsRecording(key)) return AbortRecording(area);
  if (!IsHeldDownKey(key)) {
    const bool shift_alone = count == 1 && Get(area, kSlots) == VK_SHIFT;
    if (IsFunctionKey(key) && (count == 0 || shift_alone)) {
      // A function key alone, or after Shift alone, is a hot key of its own.
      Set(area, kSlots, key);
      Set(area, kSlots + 1, 0);
      return StopRecording(area, 0);
    }
    if (count == 0 || shift_alone) return AbortRecording(area);
    Set(area, kSlots + count, key);
    return StopRecording(area, count);
  }
  for (WORD i = 0; i < count; ++i)
    if (Get(area, kSlots + i) == key) return;  // a repeat
  if (count + 1 >= kSlotCount) return;  // Shift, Ctrl and Alt are all held already
  Set(area, kSlots + count, key);
  Set(area, kKeyCount, count + 1);
}

// One key press in a task other than the owner's. True when it completes the hot key.
bool Recognise(WORD* area, WORD key) {
  const WORD match = Get(area, kMatch);
  const WORD count = Get(area, kKeyCount);
  if (match >= kSlotCount || count >= kSlotCount) {
    Set(area, kMatch, 0);
    return false;
  }
  for (WORD i = 0; i < match; ++i)
    if (Get(area, kSlots + i) == key) return false;  // a held-down key repeating
  if (key != 0 && key == Get(area, kSlots + match)) {
    if (match == count) {
      Set(area, kMatch, 0);
      return true;
    }
    Set(area, kMatch, match + 1);
    return false;
  }
  Set(area, kMatch, 0);
  return false;
}

// The X key source this process started (talvo-keywatch beside the library), 0 for none. Only
// the client's process starts and ends it, so its own copy of this global is the one.
pid_t x_source = 0;

// The host file this library was loaded from, as the kernel's map of the process names it
// (the loader opened it through a descriptor, so the loader's own name for it is no path).
std::string LibraryFile() {
  const auto here = reinterpret_cast<uintptr_t>(&CHECKHOTKEY);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || here < start || here >= end) continue;
    const size_t path = line.find('/');
    return path == std::string::npos ? std::string() : line.substr(path);
  }
  return {};
}

void StartXSource() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0 || x_source > 0) return;
  const std::string library = LibraryFile();
  if (library.empty()) return;
  const std::string program = library.substr(0, library.rfind('/') + 1) + "talvo-keywatch";
  const std::string owner = std::to_string(getpid());
  const pid_t child = fork();
  if (child == 0) {
    // It ends with its owner, also when the owner is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != std::stoi(owner)) _exit(0);
    // None of the client's files: a descriptor kept open would keep its lock (a mailbox
    // index held exclusively) for as long as the key source runs.
    close_range(3, ~0u, 0);
    // Headless: the client's terminal, when it has one, is the client's to draw on and read.
    execl(program.c_str(), program.c_str(), "--headless", owner.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) x_source = child;
}

// Killed: it keeps nothing, its grabs end with its X connection, and a SIGTERM would only ask
// its program entry to close windows it does not have.
void StopXSource() {
  if (x_source <= 0) return;
  kill(x_source, SIGKILL);
  waitpid(x_source, nullptr, 0);
  x_source = 0;
}

}  // namespace

extern "C" {

WORD* INITHOTKEY(WORD, WORD owner_task, WORD notify_window) {
  WORD* area = Area();
  if (area == nullptr) return nullptr;
  // The area outlives the client that used it last, also one killed while it recorded: a new
  // client starts as a fresh load of the library did, with no hot key and no recording.
  for (int field = kSlots; field < kAreaSize / 2; ++field) Set(area, field, 0);
  Set(area, kOwnerTask, owner_task);
  Set(area, kNotifyWindow, notify_window);
  const HHOOK previous = SetWindowsHook(WH_KEYBOARD, &CHECKHOTKEY);
  Set(area, kPrevious, LOWORD(previous));
  Set(area, kPrevious + 1, HIWORD(previous));
  StartXSource();
  return &area[kSlots];
}

WORD TERMINATEHOTKEY() {
  WORD* area = Area();
  if (area != nullptr) SetWindowsHook(WH_KEYBOARD, PreviousHook(area));
  StopXSource();
  return 0;
}

WORD STARTHOTKEYRECORD() {
  WORD* area = Area();
  if (area == nullptr) return 0;
  Set(area, kKeyCount, 0);
  Set(area, kMatch, 0);
  Set(area, kRecording, 1);
  return 0;
}

WORD ENDHOTKEYRECORD() {
  WORD* area = Area();
  if (area == nullptr) return 0;
  Set(area, kRecording, 0);
  return Get(area, kKeyCount);
}

LRESULT CHECKHOTKEY(int code, WPARAM virtual_key, LPARAM key_data) {
  WORD* area = Area();
  if (area == nullptr) return 0;
  if (code < 0) {
    HHOOK previous = PreviousHook(area);
    return DefHookProc(code, virtual_key, key_data, &previous);
  }
  const DWORD data = static_cast<DWORD>(key_data);
  if ((data & 0x80000000u) != 0 || data == 0) {
    Set(area, kMatch, 0);
    return 0;
  }
  const WORD key = static_cast<WORD>(virtual_key);
  if (Get(area, kRecording) != 0) {
    Record(area, key);
    return 1;
  }
  if (GetCurrentTask() == Get(area, kOwnerTask)) return 0;
  if (!Recognise(area, key)) return 0;
  PostMessage(Get(area, kNotifyWindow), WM_COMMAND, kHotKeyCommand, 0);
  return 1;
}

WORD SETKEYCOUNT(WORD key_count) {
  WORD* area = Area();
  if (area != nullptr) Set(area, kKeyCount, key_count < kSlotCount ? key_count : kSlotCount - 1);
  return 0;
}
}

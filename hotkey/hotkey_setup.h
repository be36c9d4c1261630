// The client's side of the hot key: loading KEYWATCH.EXE at start-up and handing it the
// client's task and main window, the hot key read from the setting TRANSMIT (a text of key
// names such as Ctrl-Alt-T), and the text built back from the library's slots.
#pragma once

#include "platform/kernel/types.h"

constexpr int kHotKeySlots = 4;
constexpr int kHotKeyTextSize = 52;  // four names of at most 12 characters, three dashes

// The library's key array (INITHOTKEY's result): held-down keys in order, then the final key.
// Null while no library is loaded.
extern WORD* hotkey_keys;
extern WORD hotkey_count;  // held-down keys of the hot key: the slot of its final key
extern WORD saved_hotkey[kHotKeySlots];
extern WORD saved_hotkey_count;
extern char hotkey_text[kHotKeyTextSize];

// The library's entries, bound by name when it is loaded.
struct HotKeyEntries {
  WORD* (*init)(WORD library_instance, WORD owner_task, WORD notify_window) = nullptr;
  WORD (*terminate)() = nullptr;
  WORD (*start_record)() = nullptr;
  WORD (*end_record)() = nullptr;
  WORD (*set_key_count)(WORD key_count) = nullptr;
};
extern HotKeyEntries hotkey_entries;
extern HINSTANCE hotkey_library;

// Finds KEYWATCH.EXE (the directory of DUMMY, the program directory, which is still empty at
// this point of start-up and so means the current drive's root, then the program file's own
// directory), loads it, binds its entries and hands INITHOTKEY the client's task and
// main_window. 1 when set up. A missing file reports -12013; a file that does not load says
// why on standard error only. 0 then: the program does not start.
int LoadHotKeyLibrary();
// TERMINATEHOTKEY, then the library is unloaded. Nothing when none is loaded.
void UnloadHotKeyLibrary();

// The setting TRANSMIT (upper-cased by the settings reader): names joined by "-", compared
// without regard to case. An empty text changes nothing; a text of more than four names, a
// name of more than 13 characters or one that is no key's name leaves no hot key.
void ApplyHotKeySetting(const char* text);
// hotkey_text from slots 0 to hotkey_count. Returns it.
const char* HotKeyText();

// The slots as the library holds them, and writing them all (then SETKEYCOUNT with `count`).
WORD HotKeySlot(int slot);
void SetHotKey(const WORD* slots, WORD count);

/*
 * Connects the client to the hot-key library and converts the hot key between its setting text and
 * the library's key slots. Loading binds the entries and obtains the key array; from then on the
 * slots are read and written there one shared word at a time, while hotkey_count is the client's
 * own copy of the final key's index. The library has to be loaded before a setting is applied,
 * since without it SetHotKey keeps the count and drops the keys.
 */
#include "hotkey/hotkey_setup.h"

#include <cstdio>
#include <cstring>

#include "config/environment.h"
#include "files/dos_files.h"
#include "hotkey/key_names.h"
#include "platform/dos/load_library.h"
#include "platform/user/shared_data.h"
#include "platform/user/tasks.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

WORD* hotkey_keys = nullptr;
WORD hotkey_count = 0;
WORD saved_hotkey[kHotKeySlots] = {0, 0, 0, 0};
WORD saved_hotkey_count = 0;
char hotkey_text[kHotKeyTextSize] = "";
HotKeyEntries hotkey_entries;
HINSTANCE hotkey_library = 0;

namespace {

constexpr int kLongestName = 13;

const char* WhyNotLoaded(HINSTANCE result) {
  switch (result) {
    case 2: return "no such file";
    case 3: return "no such folder";
    case 5: return "refused: not a regular file of this user or root, or writable by others";
    case 11: return "not a loadable library";
    default: return "it could not be loaded";
  }
}

// The entry's type comes from the field it is stored in, so the signatures in HotKeyEntries must
// match the library's.
template <typename Entry>
bool Bind(const char* name, Entry* entry) {
  *entry = reinterpret_cast<Entry>(GetProcAddress(hotkey_library, name));
  if (*entry != nullptr) return true;
  std::fprintf(stderr, "talvo: KEYWATCH.EXE has no entry %s\n", name);
  return false;
}

// Clearing the entries matters as much as freeing: callers test them for null, and old pointers
// would lead into unloaded code.
void Unbind() {
  FreeLibrary(hotkey_library);
  hotkey_library = 0;
  hotkey_entries = HotKeyEntries{};
}

}  // namespace

int LoadHotKeyLibrary() {
  char path[72] = "KEYWATCH.EXE";
  FindFile(program_dir, path, sizeof path, "DUMMY");
  if (!FileExists(path)) {
    ReportError(0, -12013);
    return 0;
  }
  const HINSTANCE library = LoadLibrary(path);
  if (library < 32) {
    std::fprintf(stderr, "talvo: KEYWATCH.EXE (%s): %s\n", path, WhyNotLoaded(library));
    return 0;
  }
  // Set before binding, because Bind and Unbind both work on this global.
  hotkey_library = library;
  HotKeyEntries& e = hotkey_entries;
  if (!Bind("INITHOTKEY", &e.init) || !Bind("TERMINATEHOTKEY", &e.terminate) ||
      !Bind("STARTHOTKEYRECORD", &e.start_record) || !Bind("ENDHOTKEYRECORD", &e.end_record) ||
      !Bind("SETKEYCOUNT", &e.set_key_count)) {
    Unbind();
    return 0;
  }
  hotkey_keys = e.init(static_cast<WORD>(library), GetCurrentTask(), main_window);
  // INITHOTKEY has already run here, so TERMINATEHOTKEY is called before the unload; a failed bind
  // skips it.
  if (hotkey_keys == nullptr) {
    std::fprintf(stderr, "talvo: KEYWATCH.EXE found no key array on the desktop\n");
    e.terminate();
    Unbind();
    return 0;
  }
  return 1;
}

void UnloadHotKeyLibrary() {
  if (hotkey_library == 0) return;
  hotkey_entries.terminate();
  hotkey_keys = nullptr;
  Unbind();
}

// Without a library this gives 0, the same as an empty slot, so callers see no hot key.
WORD HotKeySlot(int slot) {
  if (hotkey_keys == nullptr || slot < 0 || slot >= kHotKeySlots) return 0;
  return ReadSharedWord(&hotkey_keys[slot]);
}

// Reads all four words of slots whatever the count, so unused ones must be 0.
void SetHotKey(const WORD* slots, WORD count) {
  hotkey_count = count;
  // The slots before the count: the hook in another task never sees a count over slots
  // that are not written yet.
  if (hotkey_keys != nullptr)
    for (int i = 0; i < kHotKeySlots; ++i) WriteSharedWord(&hotkey_keys[i], slots[i]);
  if (hotkey_entries.set_key_count != nullptr) hotkey_entries.set_key_count(hotkey_count);
}

// Ctrl-Alt-T gives the slots 17, 18, 84, 0 and three names, hence the count 2, the index of T.
void ApplyHotKeySetting(const char* text) {
  if (text[0] == '\0') return;
  WORD slots[kHotKeySlots] = {0, 0, 0, 0};
  int names = 0;
  bool good = true;
  for (const char* name = text; good;) {
    const char* dash = std::strchr(name, '-');
    const size_t length = dash != nullptr ? static_cast<size_t>(dash - name) : std::strlen(name);
    // Checked before anything is stored: a fifth name would go past slots, a longer one past copy.
    if (names == kHotKeySlots || length > kLongestName) {
      good = false;
      break;
    }
    char copy[kLongestName + 1];
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    slots[names] = KeyOfName(copy);
    good = slots[names++] != 0;
    if (dash == nullptr) break;
    name = dash + 1;
  }
  if (!good) {
    // A text that cannot be read is no hot key, not part of one.
    std::memset(slots, 0, sizeof slots);
    // Makes the count below 0; if the very first name was too long, names is still 0 and the count
    // would wrap to 65535.
    names = 1;
  }
  SetHotKey(slots, static_cast<WORD>(names - 1));
}

const char* HotKeyText() {
  hotkey_text[0] = '\0';
  // A recording can return a count past the last slot, so the index is capped at 3. Count 0 still
  // reads slot 0, which gives F5 for a lone F5.
  const int last = hotkey_count < kHotKeySlots ? hotkey_count : kHotKeySlots - 1;
  for (int i = 0; i <= last; ++i) {
    char name[kKeyNameSize];
    KeyName(HotKeySlot(i), name);
    if (i > 0) std::strcat(hotkey_text, "-");
    std::strcat(hotkey_text, name);
  }
  return hotkey_text;
}

/*
 * Finds a key's name by loading its string, and a name's key by loading names in turn until one
 * matches.
 */
#include "hotkey/key_names.h"

#include "platform/kernel/resources.h"
#include "platform/kernel/text.h"
#include "shell/shell_state.h"

namespace {

constexpr WORD kLastKey = 255;

bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (AnsiUpperChar(*a) != AnsiUpperChar(*b)) return false;
  // A mere prefix fails here: "Ctr" against "Ctrl" compares NUL with 'l'.
  return *a == *b;
}

}  // namespace

int KeyName(WORD key, char* name) {
  name[0] = '\0';
  if (key == 0 || key > kLastKey) return 0;
  return LoadString(instance, key, name, kKeyNameSize);
}

WORD KeyOfName(const char* name) {
  if (name[0] == '\0') return 0;
  char candidate[kKeyNameSize];
  // Codes are tried upwards, so the lowest wins a shared name.
  for (WORD key = 1; key <= kLastKey; ++key)
    if (KeyName(key, candidate) > 0 && SameName(candidate, name)) return key;
  return 0;
}

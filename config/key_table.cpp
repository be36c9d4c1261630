/*
 * Holds the table of settings keys and finds entries in it by name or by identifier. The settings
 * reader turns a name from a file into an entry and passes on its identifier, from which the entry
 * is found again. Count and order are checked while compiling, since the name search needs a
 * sorted table.
 */
#include "config/key_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using K = SettingKind;

// Kinds that use no limits have 0 for both. A new key goes in its sorted place with the count
// below raised, and it needs a case in ApplySetting unless its kind alone decides the handling.
constexpr std::array kKeys = {
    SettingKey{"AUTO_CERTIFIED", 36, K::kYesNo, 0, 0},
    SettingKey{"AUTO_ENCRYPT", 37, K::kYesNo, 0, 0},
    SettingKey{"AUTO_PRIORITY", 35, K::kYesNo, 0, 0},
    SettingKey{"AUTO_SELF", 18, K::kYesNo, 0, 0},
    SettingKey{"AUXGROUP", 5, K::kFile, 0, 71},
    SettingKey{"AUXTHEIRS", 4, K::kFile, 0, 71},
    SettingKey{"BRINGUP", 26, K::kIgnored, 0, 0},
    SettingKey{"BULK_COUNT", 34, K::kNumber, 0, 32000},
    SettingKey{"BULK_SERVER", 33, K::kText, 0, 23},
    SettingKey{"CLASS", 38, K::kClass, 1, 3},
    SettingKey{"COLOR", 31, K::kIgnored, 0, 0},
    SettingKey{"COMPRESS_ROUTES", 42, K::kYesNo, 0, 0},
    SettingKey{"DATA", 14, K::kText, 0, 127},
    SettingKey{"ERROR_LEVEL", 39, K::kNumber, 0, 10},
    SettingKey{"GROUP", 3, K::kFile, 0, 71},
    SettingKey{"INCOMING_ACTION", 16, K::kWords, 0, 0},
    SettingKey{"INCOMING_BEEP", 40, K::kIgnoredNumber, 0, 2},
    SettingKey{"MAILBOXPATH", 7, K::kDirectory, 0, 71},
    SettingKey{"MSDOSPRINTER", 32, K::kIgnored, 0, 0},
    SettingKey{"NOTES", 23, K::kTune, 0, 0},
    SettingKey{"POPUP_DELAY", 17, K::kNumber, 0, 3600},
    SettingKey{"PROTECTED", 8, K::kYesNo, 0, 0},
    SettingKey{"REPEAT", 22, K::kNumber, 0, 32000},
    SettingKey{"SCREEN_SPEED", 43, K::kIgnoredNumber, 0, 15},
    SettingKey{"SHARE_INI", 41, K::kYesNo, 0, 0},
    SettingKey{"THEIRS", 2, K::kFile, 0, 71},
    SettingKey{"TRANSMIT", 25, K::kText, 0, 79},
    SettingKey{"UNATTENDED", 28, K::kIgnored, 0, 0},
    SettingKey{"USEPUBLIC", 30, K::kIgnored, 0, 0},
    SettingKey{"USERS_DIR", 45, K::kDirectory, 0, 71},
    SettingKey{"VAR1", 10, K::kDispatcherNumber, 0, 0},
    SettingKey{"VAR2", 11, K::kDispatcherNumber, 0, 0},
    SettingKey{"VAR3", 12, K::kDispatcherNumber, 0, 0},
    SettingKey{"VAR4", 13, K::kDispatcherNumber, 0, 0},
    SettingKey{"WARN_DELETE", 20, K::kYesNo, 0, 0},
    SettingKey{"WIN_DISPATCHER", 44, K::kText, 0, 72},
    SettingKey{"YOURS", 1, K::kFile, 0, 71},
};

static_assert(kKeys.size() == 37);

// Comparing as unsigned puts bytes above 127 after ASCII whatever the sign of char. A name that is
// the start of another sorts first: VAR ends in a zero byte, which is below the 1 of VAR1.
constexpr bool ByteLess(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

static_assert(std::is_sorted(kKeys.begin(), kKeys.end(),
                             [](const SettingKey& a, const SettingKey& b) { return ByteLess(a.name, b.name); }));

}  // namespace

const SettingKey* FindSettingKey(const char* name) {
  // The search stops at the first key not less than name, which may be another key: CLAS lands on
  // CLASS, so the names are compared once more.
  auto found = std::lower_bound(kKeys.begin(), kKeys.end(), name,
                                [](const SettingKey& key, const char* wanted) { return ByteLess(key.name, wanted); });
  return (found != kKeys.end() && std::strcmp(found->name, name) == 0) ? &*found : nullptr;
}

const SettingKey* FindSettingKeyById(int id) {
  // Identifiers do not follow the table's order, so this is a plain scan.
  for (const SettingKey& key : kKeys) {
    if (key.id == id) return &key;
  }
  return nullptr;
}

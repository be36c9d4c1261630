// The table of settings keys, sorted by byte value for a binary search.
#pragma once

enum class SettingKind {
  kYesNo,
  kNumber,     // decimal digits only, in a range
  kText,       // cut to a length
  kDirectory,  // cut to a length, a backslash appended
  kFile,       // a name file
  kWords,      // INCOMING_ACTION
  kTune,       // NOTES
  kDispatcherNumber,
  kClass,
  kIgnored,
  kIgnoredNumber,  // stored nowhere, but the range is still enforced
};

struct SettingKey {
  const char* name;
  int id;
  SettingKind kind;
  int minimum;
  int maximum;  // the range of a number, or the longest text
};

// The key with this exact name (letter case as stored, upper), or nullptr.
const SettingKey* FindSettingKey(const char* name);
// The key with this identifier, or nullptr.
const SettingKey* FindSettingKeyById(int id);

// How an execute string is read: bracketed commands, each a name and an optional argument in
// parentheses, where a double-quoted part may hold "]". The server runs what this reads, and
// a client checks with it that a string it builds reads back as it meant.
#pragma once

#include <string>
#include <vector>

// The commands between the brackets, in order. False when the string is rejected (no "["
// before the end, an unterminated quoted part, or no "]"); the commands before the fault are
// given all the same. Text before a "[" is skipped.
bool ScanExecuteString(const std::string& text, std::vector<std::string>* commands);

// One bracketed command: the name is everything up to the first "(" upper-cased (a to z),
// nothing else changed; the argument runs from after the "(" to the last ")" when the
// command ends with one (blanks and tabs after it ignored), else to the end.
struct DdeCommandParts {
  std::string name;
  std::string argument;
};
DdeCommandParts SplitDdeCommand(const std::string& command);

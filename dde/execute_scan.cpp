#include "dde/execute_scan.h"

#include "platform/kernel/text.h"

namespace {

// The position of the "]" that ends the command starting at `at` (just after its "["), or
// npos when a quoted part or the command runs to the end. Inside quotes a backslash directly
// before a double quote keeps the quoted part going.
size_t ClosingBracket(const std::string& text, size_t at) {
  bool quoted = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted && c == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
      ++at;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ']' && !quoted) {
      return at;
    }
  }
  return std::string::npos;
}

}  // namespace

bool ScanExecuteString(const std::string& text, std::vector<std::string>* commands) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('[', at);
    if (open == std::string::npos) return false;
    const size_t close = ClosingBracket(text, open + 1);
    if (close == std::string::npos) return false;
    commands->push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return true;
}

DdeCommandParts SplitDdeCommand(const std::string& command) {
  DdeCommandParts parts;
  const size_t open = command.find('(');
  parts.name = command.substr(0, open);
  AnsiUpper(parts.name.data());
  if (open == std::string::npos) return parts;
  size_t end = command.size();
  while (end > open + 1 && (command[end - 1] == ' ' || command[end - 1] == '\t')) --end;
  if (end > open + 1 && command[end - 1] == ')')
    parts.argument = command.substr(open + 1, end - 1 - (open + 1));
  else
    parts.argument = command.substr(open + 1);
  return parts;
}

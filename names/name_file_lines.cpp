#include "names/name_file_lines.h"

#include <cstring>

#include "compose/route_token.h"
#include "names/name_files.h"
#include "names/password_protection.h"
#include "platform/kernel/text.h"

namespace {

constexpr int kNameLimit = kNameSize - 1;
constexpr int kPasswordLimit = kLoginPasswordSize - 1;

// Reads the name field and tells whether a semicolon follows it; returns the position after
// the semicolon, or nullptr for a line whose first field is no name.
const char* ReadNameField(const char* line, char name[kNameSize], bool* semicolon) {
  char token[TokenBufferSize(kNameLimit)];
  int kind = 0;
  const char* at = NextRouteToken(line, token, kNameLimit, &kind);
  // A name with a quoted tail may come to 24 characters, one more than the field holds.
  if ((kind != TOKEN_NAME && kind != TOKEN_LIST) || std::strlen(token) > static_cast<size_t>(kNameLimit)) {
    return nullptr;
  }
  std::memcpy(name, token, std::strlen(token) + 1);
  AnsiUpper(name);
  char next[TokenBufferSize(2)];
  const char* after = NextRouteToken(at, next, 2, &kind);
  *semicolon = kind == TOKEN_SEMICOLON;
  return after;
}

// The password field: the next token (a name with its quoted tail, or an asterisk and name
// characters), cut to 15 characters, without trailing spaces, upper-cased; empty when the
// field starts with anything else. The token is read without a length limit of its own (a
// line is never longer than the file's line limit) so that a long password is cut, not
// refused; an unmatched quote takes the rest of the field as the tail.
void ReadPasswordField(const char* at, char password[kLoginPasswordSize]) {
  char token[TokenBufferSize(kNameFileLineLimit)];
  int kind = 0;
  NextRouteToken(at, token, kNameFileLineLimit, &kind);
  if (kind != TOKEN_NAME && kind != TOKEN_LIST && kind != -10201) token[0] = '\0';
  size_t length = strnlen(token, kPasswordLimit);
  while (length > 0 && token[length - 1] == ' ') --length;
  std::memcpy(password, token, length);
  password[length] = '\0';
  AnsiUpper(password);
}

}  // namespace

int ParseLoginLine(const char* line, NameLine* parsed) {
  *parsed = NameLine{};
  bool semicolon = false;
  const char* at = ReadNameField(line, parsed->name, &semicolon);
  if (at == nullptr) return NAME_LINE_SYNTAX;
  if (!semicolon) return 0;
  const char* field = at;
  while (*field == ' ') ++field;
  if (IsProtectedField(field)) {
    parsed->protected_password = true;
    UnprotectPassword(field, parsed->password);  // one that cannot be opened is asked for at login
    return 0;
  }
  ReadPasswordField(at, parsed->password);
  return 0;
}

int ParseAddressLine(const char* line, NameLine* parsed) {
  *parsed = NameLine{};
  bool semicolon = false;
  const char* at = ReadNameField(line, parsed->name, &semicolon);
  if (at == nullptr) return NAME_LINE_SYNTAX;
  if (!semicolon) return 0;
  const char* route = at;  // right after the semicolon, spaces included
  if (std::strlen(route) > static_cast<size_t>(kRouteTextLimit)) return NAME_LINE_SYNTAX;
  parsed->has_route = true;
  parsed->route = route;
  return 0;
}

int ParseListLine(const char* line, char name[kNameSize]) {
  if (line[0] != '>') return NAME_LINE_SYNTAX;
  const char* text = line + 1;
  const size_t length = std::strlen(text);
  if (length == 0 || length > static_cast<size_t>(kNameLimit) || text[0] != '*') return NAME_LINE_SYNTAX;
  for (size_t i = 1; i < length; ++i) {
    if (!IsNameCharacter(text[i])) return NAME_LINE_SYNTAX;
  }
  std::memcpy(name, text, length + 1);
  return 0;
}

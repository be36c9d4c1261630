// The canonical form of route texts, as the recipient fields keep them.
#include <cstring>
#include <string>

#include "compose/route_parser.h"
#include "compose/route_token.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"

namespace {

// Upper-cases a name or list reference up to its quoted tail.
void AppendElement(std::string* out, const char* token) {
  bool quoted = false;
  for (; *token != '\0'; ++token) {
    if (*token == '"') quoted = true;
    out->push_back(quoted ? *token : AnsiUpperChar(*token));
  }
}

// The canonical text, or false when the tokenizer refuses the text.
bool Canonical(const char* text, std::string* out) {
  char token[kRouteTokenSize];
  int kind = 0;
  for (const char* at = text;;) {
    at = NextRouteToken(at, token, kRouteTokenLimit, &kind);
    switch (kind) {
      case TOKEN_END:
        return true;
      case TOKEN_NAME:
      case TOKEN_LIST:
        AppendElement(out, token);
        break;
      case TOKEN_COLON:
        out->push_back(':');
        break;
      case TOKEN_COMMA:
        out->append(", ");
        break;
      case TOKEN_OPEN:
        out->push_back('(');
        break;
      case TOKEN_CLOSE:
        out->push_back(')');
        break;
      default:  // a semicolon or an error: the parse that follows reports it
        return false;
    }
  }
}

}  // namespace

int NormalizeRouteText(HGLOBAL text) {
  if (text == 0) return 0;
  const auto* chars = static_cast<const char*>(LockBlock(text));
  if (chars == nullptr) return -500;
  const DWORD size = GlobalSize(text);
  std::string old_text(chars, strnlen(chars, size));
  UnlockBlock(text);
  std::string canonical;
  if (!Canonical(old_text.c_str(), &canonical)) return 0;
  const DWORD needed = static_cast<DWORD>(canonical.size()) + 1;
  if (needed > size && ReAllocBlock(&text, needed) < 0) return -500;
  auto* bytes = static_cast<char*>(LockBlock(text));
  if (bytes == nullptr) return -500;
  std::memcpy(bytes, canonical.c_str(), needed);
  UnlockBlock(text);
  return 0;
}

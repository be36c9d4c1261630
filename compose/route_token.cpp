/*
 * Splits a route text into tokens, one per call, with no state between calls: the caller passes
 * the returned position back in until the kind is 0 or negative. Punctuation is settled first,
 * then list references, then names, whose quoted tail is copied by a helper that reports errors
 * through the same kind. Spaces before a token are skipped and those at the end of a name are
 * dropped.
 */
#include "compose/route_token.h"

#include "names/name_table.h"

namespace {

// Copies a quoted tail that starts at `at` (on its opening quote) onto the name's `length`
// characters in `buffer`. Returns the position after the closing quote, or sets `*kind`.
const char* CopyQuotedTail(const char* at, char* buffer, int* length, int limit, int* kind) {
  // One more than a plain name may have: with limit 199 the name and its tail fill at most indexes
  // 0 to 199, which leaves index 200 for the NUL.
  const int room = limit + 1;
  auto put = [&](char c) {
    if (*length >= room) return false;
    buffer[(*length)++] = c;
    return true;
  };
  if (!put(*at++)) {
    *kind = -10203;
    return at;
  }
  for (;;) {
    const char c = *at;
    if (c == '\0') {
      *kind = -10201;
      return at;
    }
    ++at;
    if (!put(c)) {
      *kind = -10203;
      return at;
    }
    if (c == '"') return at;
    // The character after a backslash is copied unexamined, so an escaped quote does not end the
    // tail.
    if (c == '\\') {
      if (*at == '\0') {
        *kind = -10201;
        return at;
      }
      if (!put(*at++)) {
        *kind = -10203;
        return at;
      }
    }
  }
}

int DropTrailingSpaces(const char* buffer, int length, int keep) {
  while (length > keep && buffer[length - 1] == ' ') --length;
  return length;
}

}  // namespace

const char* NextRouteToken(const char* position, char* buffer, int limit, int* kind) {
  const char* at = position;
  buffer[0] = '\0';
  while (*at == ' ') ++at;
  const char c = *at;
  switch (c) {
    case '\0':
      *kind = TOKEN_END;
      return at;
    case ':':
      *kind = TOKEN_COLON;
      break;
    case ',':
      *kind = TOKEN_COMMA;
      break;
    case '(':
      *kind = TOKEN_OPEN;
      break;
    case ')':
      *kind = TOKEN_CLOSE;
      break;
    case ';':
      *kind = TOKEN_SEMICOLON;
      break;
    default:
      break;
  }
  if (c == ':' || c == ',' || c == '(' || c == ')' || c == ';') {
    buffer[0] = c;
    buffer[1] = '\0';
    return at + 1;
  }
  int length = 0;
  if (c == '*') {
    buffer[length++] = *at++;
    while (IsNameCharacter(*at)) {
      if (length >= limit) {  // the asterisk and L - 1 name characters
        *kind = -10203;
        return at;
      }
      buffer[length++] = *at++;
    }
    buffer[DropTrailingSpaces(buffer, length, 1)] = '\0';
    *kind = TOKEN_LIST;
    return at;
  }
  if (!IsNameCharacter(c)) {
    *kind = -10202;
    return at;
  }
  while (IsNameCharacter(*at)) {
    if (length >= limit) {
      *kind = -10203;
      return at;
    }
    buffer[length++] = *at++;
  }
  length = DropTrailingSpaces(buffer, length, 0);
  *kind = TOKEN_NAME;
  // The kind is set to a name before this call so that an error from the tail can replace it.
  if (*at == '"') at = CopyQuotedTail(at, buffer, &length, limit, kind);
  buffer[length] = '\0';
  return at;
}

// The tokenizer of route texts ("HUB:(ANN, BOB)", "*STAFF", "GW\"SMITH.J\":X"), also used by
// the name-file reader for its fields.
#pragma once

#include "platform/kernel/types.h"

constexpr int TOKEN_END = 0;
constexpr int TOKEN_COLON = 1;
constexpr int TOKEN_COMMA = 2;
constexpr int TOKEN_NAME = 3;
constexpr int TOKEN_OPEN = 4;
constexpr int TOKEN_CLOSE = 5;
constexpr int TOKEN_LIST = 6;
constexpr int TOKEN_SEMICOLON = 7;

// The length limit for the elements of a route.
constexpr int kRouteTokenLimit = 199;
// A token buffer for a limit L holds L + 1 characters (a name with its quoted tail) and a NUL.
constexpr int TokenBufferSize(int limit) { return limit + 2; }
constexpr int kRouteTokenSize = TokenBufferSize(kRouteTokenLimit);

// Reads the token at `position` into `buffer` (TokenBufferSize(limit) bytes) and sets `*kind`
// to its kind, or to -10201 (unmatched quote), -10202 (illegal character, the position stays
// on it) or -10203 (element too long). Returns the position after the token; at the end of
// the text the position stays on the terminator.
const char* NextRouteToken(const char* position, char* buffer, int limit, int* kind);

// The lines of name files: an entry or member line starts with a name field (one route
// token of at most 23 characters, upper-cased); it goes on only when a semicolon follows,
// with a password (logins) or a route text (address books and list members).
#pragma once

#include <string>

#include "names/name_table.h"

// A line that is not a valid entry or member line.
constexpr int NAME_LINE_SYNTAX = -10106;

struct NameLine {
  char name[kNameSize] = {};
  // Logins: the password as read (empty when none); protected tells it came enciphered
  // (and was opened, or left empty when it could not be).
  char password[kLoginPasswordSize] = {};
  bool protected_password = false;
  // Address books and members: whether a semicolon followed, and the route text after it,
  // as written.
  bool has_route = false;
  std::string route;
};

// A logins line, NAME or NAME;PASSWORD. 0 or NAME_LINE_SYNTAX.
int ParseLoginLine(const char* line, NameLine* parsed);
// An address-book or member line, NAME or NAME;ROUTE. The route is not validated here; one
// longer than a stored route may be is a syntax error. 0 or NAME_LINE_SYNTAX.
int ParseAddressLine(const char* line, NameLine* parsed);
// The name of a list line (">*FRIENDS"), which must be a list name of at most 23
// characters. 0 or NAME_LINE_SYNTAX.
int ParseListLine(const char* line, char name[kNameSize]);

/*
 * Converts a command-line text from UTF-8 to Windows-1252, and on failure quotes the argument on
 * stderr as given.
 */
#include "platform/kernel/cp1252.h"
#include "tools/talvo-admin/arguments.h"

#include <cstdio>

#include "tools/talvo-admin/dump_tree.h"

bool TextArgument(const std::string& argument, std::string* text) {
  if (platform::Windows1252FromUtf8(argument, text)) return true;
  std::fprintf(stderr, "talvo-admin: \"%s\" holds a character that Windows-1252 lacks\n", argument.c_str());
  return false;
}

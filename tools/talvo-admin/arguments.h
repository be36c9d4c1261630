// Texts given on the command line (owner and sender names, subjects, recipients, passwords)
// arrive in UTF-8 and are compared with the 8-bit Windows-1252 texts of the client's files.
#pragma once

#include <string>

// The argument as Windows-1252; false, with a message on stderr, when it holds a character
// that Windows-1252 lacks.
bool TextArgument(const std::string& argument, std::string* text);

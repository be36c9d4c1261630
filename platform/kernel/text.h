// Text services of the kernel.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

// Upper-cases the NUL-terminated text in place: the letters a to z only, every other byte
// (also 0x80 to 0xFF) unchanged, as the mail names stored on the shared drive expect.
// Returns `text`.
char* AnsiUpper(char* text);
// The same for one character.
char AnsiUpperChar(char c);

// The program's 8-bit text (Windows-1252) as the command-line tools show it: UTF-8 with every
// control character but the tab as \xNN, so that no text from a message can move a
// terminal's cursor, retitle its window or clear it. With `keep_lines`, line ends ("\n" or
// "\r\n") stay as "\n"; otherwise they are escaped too and the result is one line.
std::string ShownText(std::string_view text, bool keep_lines = false);
// The same text as a JSON string literal (quotes included): valid UTF-8, with quotes,
// backslashes and control characters escaped.
std::string JsonText(std::string_view text);

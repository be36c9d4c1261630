// Profile files: WIN.INI and private .INI files of "[section]" headers and "key=value" lines.
// Sections and keys compare without regard to letter case. Every call reads the file anew, so
// a write by another program is seen at once; a write goes to a temporary file that is renamed
// over the old one, so a reader never sees half a file.
#pragma once

#include <string>

#include "platform/kernel/types.h"

namespace platform {

// The path of WIN.INI: the setting TALVO_WININI when it is set, else
// $XDG_CONFIG_HOME/talvo/WIN.INI (~/.config/talvo/WIN.INI).
std::string WinIniPath();

}  // namespace platform

// With a null key, `buffer` receives every key of the section, each NUL-terminated, and a
// final NUL. Returns the number of bytes copied, not counting the final NUL.
int GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                            int size, const char* file);
UINT GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file);
// A null key removes the section; a null value removes the key. Returns FALSE when the file
// could not be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

int GetProfileString(const char* section, const char* key, const char* fallback, char* buffer, int size);

// Path utilities on DOS paths of the form drive:\directory\name.
#pragma once

#include <cstddef>

#include "files/dos_files.h"

// Room the parts of SplitPath need: a drive of up to 31 characters, a directory of up to 71
// and a name of up to 13, each with its NUL.
constexpr size_t kDriveTextSize = 32;
constexpr size_t kDirectoryTextSize = 72;
constexpr size_t kNameTextSize = 14;

// Splits the path after its leading blanks, all parts upper case: the drive is the text up to
// and including the first colon when one occurs within the first 31 characters (else empty);
// the directory the following text up to and including its last backslash (among the first
// 71 characters; empty without one); the name the rest, at most 13 characters.
void SplitPath(const char* path, char* drive, char* directory, char* name);
// Builds drive letter and colon (when the drive is not empty), a backslash, the directory
// without its leading backslash, a backslash unless the text ends with one already, and the
// name, all upper case. Returns 0, or -1270 with an empty result when the path would not fit
// the result's size.
int MakePath(char* result, const char* drive, const char* directory, const char* name,
             size_t size = kPathBufferSize);
// Appends a backslash unless the path ends with one already (or there is no room left).
void EnsureTrailingBackslash(char* path, size_t size = kPathBufferSize);
// Removes one trailing backslash.
void StripTrailingBackslash(char* path);
// The current directory of the drive that the path's first character names ("\MAIL"), the
// current drive kept. Returns the result of selecting the drive or of reading its directory
// (both reported); the text is empty when the selection failed.
int GetDriveDirectory(const char* path, char* text, size_t size = kPathBufferSize);

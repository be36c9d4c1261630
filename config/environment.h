// Finding the settings files: the program's environment and the file search rule.
#pragma once

#include <cstddef>

// With no name, `text` becomes the program file's full path. Otherwise the environment
// variable `name` (upper-cased) gives its value. Returns 0, or -1 with `text` empty.
int GetEnvironmentValue(const char* name, char* text, size_t size);

// Looks for `name` in the directory named by the environment variable `variable` (when given),
// then in `directory`, then in the program's own directory. Returns 0 with `name` (a buffer of
// `size` bytes) replaced by the full path found, or -1 with `name` unchanged.
int FindFile(const char* directory, char* name, size_t size, const char* variable);

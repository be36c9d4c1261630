// The program's surroundings as DOS gave them: the environment strings, the program's own
// path, starting another program and naming temporary files.
#pragma once

#include <cstddef>

namespace platform::dos {

// The environment strings ("NAME=value"), in order, ending with a null pointer.
char** EnvironmentStrings();
// The DOS path of the program file ("Z:\TALVO"). 0, or -8 when the text does not fit.
int GetProgramPath(char* text, size_t size);
// Starts the program named by a DOS path (or an absolute host path, in any letter case) with the program's own
// environment and an empty command line, directly, never through a shell, and does not wait
// for it. 0, or -2 missing, -5 not allowed, -11 not a program.
int ExecProgram(const char* path);
// Creates an empty file of a new name in the temporary directory (drives.h) and gives its DOS
// path: "~" and up to three characters of the prefix, four hexadecimal digits, ".TMP".
// 0, or a negative error.
int MakeTempFileName(const char* prefix, char* text, size_t size);

}  // namespace platform::dos

// The quiet directory, drive and search primitives, with the codes of file_errors.h.
//
// The subdirectory and file searches share one search area, as DOS has one: a search must be
// finished before another one starts. Names are 8.3 DOS names (host files with longer names
// appear under their short aliases) and need 13 bytes of room.
#pragma once

#include <cstddef>

#include "files/dos_files.h"

int DosMakeDirectory(const char* path);    // 0 or -6010
int DosRemoveDirectory(const char* path);  // 0 or -6020
// Makes the directory current on its drive; 0 or -6030.
int DosChangeDirectory(const char* path);
// A backslash and the current directory of the current drive, no drive letter; 0 or -6000
// (also when it does not fit the text's size).
int DosGetDirectory(char* text, size_t size = kPathBufferSize);
// The current drive as letter and colon ("C:"); the text needs 3 bytes.
void DosGetDrive(char* text);
// Selects the drive named by the first character, in either case; -6040 when it is not a
// letter or names no present drive.
int DosSelectDrive(const char* text);

// The subdirectories that match the pattern, never a name beginning with a full stop;
// -6050 when there is none (more).
int DosFirstSubdirectory(const char* pattern, char* name);
int DosNextSubdirectory(char* name);
// The ordinary files (read-only and archived ones too; no hidden, system or directory entry)
// that match the pattern; -6060 when there is none (more).
int DosFirstFile(const char* pattern, char* name);
int DosNextFile(char* name);
// The present drives from A: on, as letter and colon; -6080 after Z:.
int DosFirstDrive(char* text);
int DosNextDrive(char* text);

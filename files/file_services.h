// The reporting file operations. Each calls the primitive of the same meaning; when that
// fails, the installed file-error handler is told the code and a registry key by which it
// finds the file's name, and the operation returns what the handler returns (normally the
// code). On success the primitive's result is returned. A path is registered under the
// failure's code for the report only; a handle's name is registered when it opens.
#pragma once

#include <cstddef>

#include "files/dos_directories.h"
#include "files/dos_files.h"
#include "files/file_errors.h"
#include "files/line_io.h"

// Reports a failure `code` about `path` through the file-error handler; returns its result.
int FsReportPath(int code, const char* path);

int FsOpen(const char* path, WORD mode);
int FsCreate(const char* path, WORD attributes);
// The handle's name is forgotten whether or not the close failed.
int FsClose(int handle);
int FsRead(int handle, void* buffer, UINT count);
int FsWrite(int handle, const void* buffer, UINT count);
LONG FsSeek(int handle, LONG offset, int origin);
int FsDelete(const char* path);
int FsReplaceFile(const char* path, const void* data, DWORD size);
int FsRename(const char* old_path, const char* new_path);
int FsReadLine(int handle, char* buffer, int count);
int FsWriteLine(int handle, const char* text);
int FsSetLength(int handle, LONG length);
int FsSelectDrive(const char* text);
int FsChangeDirectory(const char* path);
int FsMakeDirectory(const char* path);
int FsRemoveDirectory(const char* path);
int FsGetDirectory(char* text, size_t size = kPathBufferSize);
int FsFirstDrive(char* text);
int FsNextDrive(char* text);
int FsFirstSubdirectory(const char* pattern, char* name);
int FsNextSubdirectory(char* name);
int FsFirstFile(const char* pattern, char* name);
int FsNextFile(char* name);

// Error codes of the file services, the file-name registry through which an error box names
// the file concerned, and the stack of file-error handlers that reports failures.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// Codes of the file operations: DOS error numbers map onto them (FileErrorFromDos).
constexpr int FERR_GENERAL = -1200;            // any other DOS error
constexpr int FERR_DISK_FULL = -1210;          // 8: not enough memory
constexpr int FERR_NOT_FOUND = -1220;          // 2: file not found
constexpr int FERR_INVALID_FUNCTION = -1230;   // 1: invalid function
constexpr int FERR_ACCESS_DENIED = -1240;      // 5: access denied
constexpr int FERR_LOCK_VIOLATION = -1250;     // 33: lock violation
constexpr int FERR_SHARING_VIOLATION = -1260;  // 32: sharing violation
constexpr int FERR_PATH_NOT_FOUND = -1270;     // 3: path not found
constexpr int FERR_EXISTS = -1280;             // 80: file exists
constexpr int FERR_END_OF_FILE = -1280;        // the line readers' end of file

// Codes of the directory and drive primitives.
constexpr int DERR_GET_DIRECTORY = -6000;
constexpr int DERR_MAKE_DIRECTORY = -6010;
constexpr int DERR_REMOVE_DIRECTORY = -6020;
constexpr int DERR_CHANGE_DIRECTORY = -6030;
constexpr int DERR_BAD_DRIVE = -6040;
constexpr int DERR_NO_MORE_SUBDIRECTORIES = -6050;
constexpr int DERR_NO_MORE_FILES = -6060;
constexpr int DERR_NO_MORE_DRIVES = -6080;

// Codes of the handler stack.
constexpr int HERR_STACK_FULL = -150;
constexpr int HERR_NOTHING_INSTALLED = -151;

// The code of a DOS error number (positive or negated); 0 stays 0.
int FileErrorFromDos(int dos_error);

// File-name registry: a keyed text list keyed by file handle or error code, created on first
// use. When it cannot grow, the name is simply not registered.
void RegisterFileName(WORD key, const char* name);
// Removes the first entry with the key, if any.
void ForgetFileName(WORD key);
// Copies the name of the first entry with the key, or the empty text, into text (size bytes).
void LookUpFileName(WORD key, char* text, size_t size);

// A file-error handler: takes the code and the registry key and returns the value the failed
// operation returns.
using FileErrorHandlerProc = int (*)(int code, WORD key);

// Makes room for `capacity` saved handlers; -500 when that fails. The stack starts empty;
// the installed handler stays. A capacity of 0 gives the room back.
int PrepareFileErrorHandlers(int capacity);
// Installs a handler, saving the installed one; -150 when the stack is full.
int InstallFileErrorHandler(FileErrorHandlerProc handler);
// Puts back the handler saved by the last install (none when nothing was saved); -151 when
// no handler is installed.
int RemoveFileErrorHandler();
// handler(code, key) when a handler is installed, else the code unchanged.
int RunFileErrorHandler(int code, WORD key);

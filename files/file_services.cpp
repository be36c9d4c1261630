/*
 * Wraps the DOS primitives so that a failure, meaning a negative result, goes to the installed
 * file-error handler, whose return value then replaces the result. Path operations lend the
 * handler a name under the error code, handle operations pass the handle under which Opened
 * registered the name, and operations with neither pass key 0. The registry and the handler stack
 * are shared state, so what a caller gets back on failure depends on the handler installed at that
 * moment.
 */
#include "files/file_services.h"

namespace {

// The path is registered under the code while the handler reports it.
int ReportPath(int code, const char* path) {
  // The cast wraps the negative code into 16 bits: -1220 becomes key 64316.
  const WORD key = static_cast<WORD>(code);
  RegisterFileName(key, path);
  const int result = RunFileErrorHandler(code, key);
  // Dropped only after the handler has run, which needs the name. Left in, an old path would be
  // found first at the next failure with the same code.
  ForgetFileName(key);
  return result;
}

int CheckPath(int result, const char* path) { return result < 0 ? ReportPath(result, path) : result; }

// Registers nothing itself: the name has been under the handle since Opened put it there.
int CheckHandle(int result, int handle) {
  return result < 0 ? RunFileErrorHandler(result, static_cast<WORD>(handle)) : result;
}

int CheckQuiet(int result) { return result < 0 ? RunFileErrorHandler(result, 0) : result; }

int Opened(int handle, const char* path) {
  if (handle < 0) return ReportPath(handle, path);
  RegisterFileName(static_cast<WORD>(handle), path);
  return handle;
}

}  // namespace

int FsReportPath(int code, const char* path) { return ReportPath(code, path); }

int FsOpen(const char* path, WORD mode) { return Opened(DosOpen(path, mode), path); }

int FsCreate(const char* path, WORD attributes) { return Opened(DosCreate(path, attributes), path); }

int FsClose(int handle) {
  // The report comes before the name is forgotten, so a failed close can still be reported with
  // its file's name.
  const int result = CheckHandle(DosClose(handle), handle);
  ForgetFileName(static_cast<WORD>(handle));
  return result;
}

int FsRead(int handle, void* buffer, UINT count) { return CheckHandle(DosRead(handle, buffer, count), handle); }

int FsWrite(int handle, const void* buffer, UINT count) {
  return CheckHandle(DosWrite(handle, buffer, count), handle);
}

LONG FsSeek(int handle, LONG offset, int origin) {
  const LONG result = DosSeek(handle, offset, origin);
  return result < 0 ? RunFileErrorHandler(result, static_cast<WORD>(handle)) : result;
}

int FsDelete(const char* path) { return CheckPath(DosDelete(path), path); }

int FsReplaceFile(const char* path, const void* data, DWORD size) {
  return CheckPath(DosReplaceFile(path, data, size), path);
}

// A failure is reported under the old path, even when the new path caused it.
int FsRename(const char* old_path, const char* new_path) { return CheckPath(DosRename(old_path, new_path), old_path); }

int FsReadLine(int handle, char* buffer, int count) { return CheckHandle(DosReadLine(handle, buffer, count), handle); }

int FsWriteLine(int handle, const char* text) { return CheckHandle(DosWriteLine(handle, text), handle); }

int FsSetLength(int handle, LONG length) { return CheckHandle(DosSetLength(handle, length), handle); }

int FsSelectDrive(const char* text) { return CheckPath(DosSelectDrive(text), text); }

int FsChangeDirectory(const char* path) { return CheckPath(DosChangeDirectory(path), path); }

int FsMakeDirectory(const char* path) { return CheckPath(DosMakeDirectory(path), path); }

int FsRemoveDirectory(const char* path) { return CheckPath(DosRemoveDirectory(path), path); }

int FsGetDirectory(char* text, size_t size) { return CheckQuiet(DosGetDirectory(text, size)); }

int FsFirstDrive(char* text) { return CheckQuiet(DosFirstDrive(text)); }

int FsNextDrive(char* text) { return CheckQuiet(DosNextDrive(text)); }

int FsFirstSubdirectory(const char* pattern, char* name) { return CheckQuiet(DosFirstSubdirectory(pattern, name)); }

int FsNextSubdirectory(char* name) { return CheckQuiet(DosNextSubdirectory(name)); }

int FsFirstFile(const char* pattern, char* name) { return CheckQuiet(DosFirstFile(pattern, name)); }

int FsNextFile(char* name) { return CheckQuiet(DosNextFile(name)); }

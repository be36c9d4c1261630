/*
 * Connects a DOS-style program to its host process: its environment, its own path, starting other
 * programs and making temporary files. Paths given in DOS form go through ResolvePath to a host
 * path before the host is called, and paths handed back are DOS paths copied by CopyOut. Failures
 * come back as negative DOS error numbers, with host errno values translated by ErrorFromErrno.
 */
#include "platform/dos/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/dos/resolve.h"
#include "platform/kernel/host_file.h"

extern char** environ;

namespace platform::dos {

namespace {

// The size must cover the NUL too: the 8 characters of Z:\TALVO need 9 bytes. A text that does not
// fit leaves the buffer untouched.
int CopyOut(const std::string& value, char* text, size_t size) {
  if (value.size() + 1 > size) return -DOSERR_NOT_ENOUGH_MEMORY;
  std::memcpy(text, value.c_str(), value.size() + 1);
  return 0;
}

// The host path of a program named by a DOS path or an absolute host path.
int ProgramHostPath(const char* path, std::string* host) {
  if (path != nullptr && path[0] == '/') {
    // Settings come upper-cased; the host path may still be found.
    return FindHostPathIgnoringCase(path, host) ? 0 : -DOSERR_FILE_NOT_FOUND;
  }
  ResolvedPath resolved;
  if (int result = ResolvePath(path, &resolved); result < 0) return result;
  // ResolvePath also succeeds when only the last name is missing, so that new files can be named;
  // a program has to exist already.
  if (!resolved.exists) return -DOSERR_FILE_NOT_FOUND;
  if (resolved.is_directory) return -DOSERR_ACCESS_DENIED;
  *host = resolved.host;
  return 0;
}

}  // namespace

// This is the live array, not a copy: a later setenv may move it, so fetch it again rather than
// keep the pointer.
char** EnvironmentStrings() { return environ; }

int GetProgramPath(char* text, size_t size) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string dos;
  if (error || !HostPathToDos(program.string(), &dos)) return -DOSERR_FILE_NOT_FOUND;
  return CopyOut(dos, text, size);
}

int ExecProgram(const char* path) {
  std::string host;
  if (int result = ProgramHostPath(path, &host); result < 0) return result;
  // A short-lived child starts the program and ends, so the program is nobody's zombie;
  // its exit value carries the start's error number back.
  pid_t child = fork();
  if (child < 0) return ErrorFromErrno(errno);
  if (child == 0) {
    char* arguments[] = {host.data(), nullptr};
    pid_t program = 0;
    // posix_spawn returns the error number instead of setting errno. The host path is the only
    // argument, passed whole, so spaces in it split nothing.
    int error = posix_spawn(&program, host.c_str(), nullptr, nullptr, arguments, environ);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(error & 0xFF);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return ErrorFromErrno(errno);
  }
  if (!WIFEXITED(status)) return -DOSERR_NOT_ENOUGH_MEMORY;
  int error = WEXITSTATUS(status);
  return error == 0 ? 0 : ErrorFromErrno(error);
}

int MakeTempFileName(const char* prefix, char* text, size_t size) {
  std::string directory = TempDirectorySetting();
  ResolvedPath folder;
  if (int result = ResolvePath(directory.c_str(), &folder); result < 0) return result;
  if (!folder.exists) {
    if (!IsValidNewName(folder.last_given) || mkdir(folder.host.c_str(), 0777) != 0) return -DOSERR_PATH_NOT_FOUND;
    // The first look-up described a missing folder; its DOS name and directory flag are only right
    // once it is resolved again.
    ResolvePath(directory.c_str(), &folder);
  }
  if (!folder.is_directory) return -DOSERR_PATH_NOT_FOUND;
  std::string stem = "~";
  for (const char* at = prefix; at != nullptr && *at != '\0' && stem.size() < 4; ++at) {
    std::string one = UpperAscii(std::string(1, *at));
    // Characters are tested one at a time, so those DOS does not allow are dropped without using
    // up room: "a b" gives ~AB.
    if (IsShortName(one) && one != "~") stem += one;
  }
  const std::string dos_folder = DosPathOf(folder);
  unsigned start = (static_cast<unsigned>(getpid()) * 2654435761u) ^ static_cast<unsigned>(time(nullptr));
  // Consecutive values cut to 16 bits visit each of the 65536 suffixes once, wrapping from FFFF to
  // 0000.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04X.TMP", stem.c_str(), (start + attempt) & 0xFFFF);
    std::string dos_path = dos_folder + (dos_folder.back() == '\\' ? "" : "\\") + name;
    ResolvedPath candidate;
    if (ResolvePath(dos_path.c_str(), &candidate) < 0) return -DOSERR_PATH_NOT_FOUND;
    // This catches a file whose host name differs only in letter case; the exclusive create below
    // settles races with other processes.
    if (candidate.exists) continue;
    if (!host::CreateExclusive(candidate.host, 0666, O_WRONLY).valid()) {
      if (errno == EEXIST) continue;
      return ErrorFromErrno(errno);
    }
    return CopyOut(dos_path, text, size);
  }
  return -DOSERR_FILE_EXISTS;
}

}  // namespace platform::dos

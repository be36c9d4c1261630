// A fault-injection library for tests, loaded with LD_PRELOAD. It lets one chosen call of a
// process fail as a full or broken disk would, or kills the process at that call, so tests can
// show that no stored data is lost or damaged by a fault at any step.
//
//   TALVO_FAULT=op:N[:action]   op: write pwrite fsync rename open ftruncate
//                               N: the Nth matching call (1-based) is the one that fails
//                               action: enospc (default), eio, short (write half, return the
//                               count), kill (SIGKILL at that call, before it runs)
//   TALVO_FAULT_PATH=prefix     only calls on files under this path are counted
//
// In front of a sanitized program, set ASAN_OPTIONS=verify_asan_link_order=0 as well.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum action { kEnospc, kEio, kShort, kKill };

static int configured = 0;
static char fault_op[16];
static long fault_at = 0;
static enum action fault_action = kEnospc;
static const char* fault_path = NULL;
static long seen = 0;

static void Configure(void) {
  if (configured) return;
  configured = 1;
  const char* text = getenv("TALVO_FAULT");
  if (text == NULL) return;
  char action[16] = "";
  if (sscanf(text, "%15[^:]:%ld:%15s", fault_op, &fault_at, action) < 2) {
    fault_at = 0;
    return;
  }
  if (strcmp(action, "eio") == 0) fault_action = kEio;
  if (strcmp(action, "short") == 0) fault_action = kShort;
  if (strcmp(action, "kill") == 0) fault_action = kKill;
  fault_path = getenv("TALVO_FAULT_PATH");
  if (fault_path != NULL && fault_path[0] == '\0') fault_path = NULL;
}

static int PathMatches(const char* path) {
  Configure();  // the path limit must be known before the first call is judged
  if (fault_path == NULL) return 1;
  if (path == NULL) return 0;
  char absolute[PATH_MAX];
  if (path[0] != '/') {
    if (getcwd(absolute, sizeof absolute) == NULL) return 0;
    size_t used = strlen(absolute);
    if (snprintf(absolute + used, sizeof absolute - used, "/%s", path) >= (int)(sizeof absolute - used)) return 0;
    path = absolute;
  }
  return strncmp(path, fault_path, strlen(fault_path)) == 0;
}

static int FdMatches(int fd) {
  Configure();
  if (fault_path == NULL) return 1;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return 0;
  target[length] = '\0';
  return PathMatches(target);
}

// True when this call is the one that must fail (the process is killed here for kill).
static int Strikes(const char* op, int matches) {
  Configure();
  if (fault_at <= 0 || strcmp(op, fault_op) != 0 || !matches) return 0;
  if (++seen != fault_at) return 0;
  if (fault_action == kKill) raise(SIGKILL);
  errno = fault_action == kEio ? EIO : ENOSPC;
  return 1;
}

typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef int (*fd_fn)(int);
typedef int (*truncate_fn)(int, off_t);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

// Looks up the next definition of a call (libc's) once.
#define REAL(name, type) \
  static type real_##name; \
  if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write, write_fn);
  if (fault_at == 0 && configured) return real_write(fd, data, size);
  Configure();
  // Without a path, the standard streams are left alone so a test's own output survives.
  if (Strikes("write", (fd > 2 || fault_path != NULL) && FdMatches(fd))) {
    if (fault_action == kShort) return real_write(fd, data, size / 2);
    return -1;
  }
  return real_write(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  REAL(pwrite, pwrite_fn);
  if (Strikes("pwrite", FdMatches(fd))) {
    if (fault_action == kShort) return real_pwrite(fd, data, size / 2, offset);
    return -1;
  }
  return real_pwrite(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) { return pwrite(fd, data, size, offset); }

int fsync(int fd) {
  REAL(fsync, fd_fn);
  if (Strikes("fsync", FdMatches(fd))) return -1;
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, fd_fn);
  if (Strikes("fsync", FdMatches(fd))) return -1;
  return real_fdatasync(fd);
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate, truncate_fn);
  if (Strikes("ftruncate", FdMatches(fd))) return -1;
  return real_ftruncate(fd, length);
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int rename(const char* from, const char* to) {
  REAL(rename, rename_fn);
  if (Strikes("rename", PathMatches(from) || PathMatches(to))) return -1;
  return real_rename(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat, renameat_fn);
  if (Strikes("rename", PathMatches(from) || PathMatches(to))) return -1;
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  REAL(renameat2, renameat2_fn);
  if (Strikes("rename", PathMatches(from) || PathMatches(to))) return -1;
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

static int OpenWith(const char* name, int dir, const char* path, int flags, mode_t mode) {
  if (Strikes("open", PathMatches(path))) return -1;
  if (dir == AT_FDCWD && strcmp(name, "open") == 0) {
    REAL(open, open_fn);
    return real_open(path, flags, mode);
  }
  REAL(openat, openat_fn);
  return real_openat(dir, path, flags, mode);
}

// The mode argument of an open, present only when the flags create.
#define OPEN_MODE(flags, mode)                 \
  mode_t mode = 0;                             \
  if ((flags) & (O_CREAT | O_TMPFILE)) {       \
    va_list arguments;                         \
    va_start(arguments, flags);                \
    mode = va_arg(arguments, mode_t);          \
    va_end(arguments);                         \
  }

int open(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return OpenWith("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return OpenWith("open", AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags, mode);
  return OpenWith("openat", dir, path, flags, mode);
}

/*
 * Vets the target before a byte is written, then carries the host descriptor and the temporary's
 * name from Open through any number of Write calls to Commit. Abort undoes an unfinished run; Open
 * and the destructor both begin with it, so one object can serve several targets in turn. Host
 * errno values and DOS results both leave here as file-error codes.
 */
#include "mailbox/attachment_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/dos_files.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/resolve.h"
#include "platform/kernel/host_file.h"

namespace dos = platform::dos;

namespace {

int HostError(int host_errno) {
  // A spent quota or a file-size limit counts as a full disk, so these are caught before the DOS
  // mapping.
  if (host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG) return FERR_DISK_FULL;
  return FileErrorFromDos(dos::ErrorFromErrno(host_errno));
}

}  // namespace

AttachmentOutput::~AttachmentOutput() { Abort(); }

int AttachmentOutput::Open(const char* path) {
  Abort();
  dos::ResolvedPath target;
  if (const int result = dos::ResolvePath(path, &target); result < 0) return FileErrorFromDos(result);
  if (target.last_given.empty() || target.is_directory) return FERR_ACCESS_DENIED;
  mode_t mode = 0666;
  existed_ = target.exists;
  if (target.exists) {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link fails the regular-file test below.
    if (lstat(target.host.c_str(), &info) != 0) return HostError(errno);
    if (!S_ISREG(info.st_mode)) return FERR_ACCESS_DENIED;
    const int attributes = dos::GetAttributes(path);
    if (attributes >= 0 && (attributes & dos::ATTR_READ_ONLY) != 0) return FERR_ACCESS_DENIED;
    // Another program's open that bars writers keeps its file, as creating it anew would.
    const int handle = dos::Open(path, dos::OPEN_WRITE | dos::SHARE_DENY_NONE);
    if (handle < 0) return FileErrorFromDos(handle);
    dos::Close(handle);
    mode = info.st_mode & 0777;
  } else if (!dos::IsValidNewName(target.last_given)) {
    return FERR_PATH_NOT_FOUND;
  }
  // Made beside the target because rename cannot cross file systems.
  fd_ = platform::host::CreateTemporaryBeside(target.host, mode, &temporary_);
  if (!fd_.valid()) return HostError(errno);
  dos_path_ = path;
  host_path_ = target.host;
  return 0;
}

int AttachmentOutput::Write(const void* data, size_t count) {
  if (!fd_.valid()) return FERR_GENERAL;
  if (count == 0) return 0;
  return platform::host::WriteAll(fd_.get(), data, count) ? 0 : HostError(errno);
}

int AttachmentOutput::Commit(MailTime time, MailDate date) {
  if (!fd_.valid()) return FERR_GENERAL;
  if (fsync(fd_.get()) != 0) return HostError(errno);
  fd_.Reset();
  // On failure temporary_ keeps its name, so Abort still removes the file.
  if (rename(temporary_.c_str(), host_path_.c_str()) != 0) return HostError(errno);
  temporary_.clear();
  platform::host::SyncParentDirectory(host_path_);
  if (!existed_) dos::NoteEntryCreated(host_path_);
  // The attachment's own date and time, through the file services' encoding of them.
  const int handle = DosOpen(dos_path_.c_str(), kOpenShared);
  // From here on a failure returns a code although the file already stands under its final name.
  if (handle < 0) return handle;
  int result = SetFileTime(handle, time);
  if (result >= 0) result = SetFileDate(handle, date);
  DosClose(handle);
  return result < 0 ? result : 0;
}

void AttachmentOutput::Abort() {
  fd_.Reset();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

int OutputExists(const char* path) {
  dos::ResolvedPath target;
  if (dos::ResolvePath(path, &target) < 0) return 0;
  return target.exists ? 1 : 0;
}

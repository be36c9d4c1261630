/*
 * Maps host errno values onto the smaller set of DOS errors, so several host causes share one
 * number.
 */
#include "platform/dos/errors.h"

#include <cerrno>

namespace platform::dos {

int ErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return -DOSERR_FILE_NOT_FOUND;
    // Failures along the way to a file count as path errors, unlike a plain ENOENT.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return -DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return -DOSERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ENOTEMPTY:
    case ETXTBSY:
      return -DOSERR_ACCESS_DENIED;
    case EBADF:
      return -DOSERR_INVALID_HANDLE;
    case ENOMEM:
      return -DOSERR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
      return -DOSERR_BAD_FORMAT;
    case EXDEV:
      return -DOSERR_NOT_SAME_DEVICE;
    case EEXIST:
      return -DOSERR_FILE_EXISTS;
    // A non-blocking lock request that meets a conflicting lock can fail with this value.
    case EAGAIN:
      return -DOSERR_SHARING_VIOLATION;
    case ENOLCK:
      return -DOSERR_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return -DOSERR_WRITE_FAULT;
    case EINVAL:
      return -DOSERR_INVALID_FUNCTION;
    // EIO lands here as a read fault, so Write turns it into a write fault itself.
    default:
      return -DOSERR_READ_FAULT;
  }
}

}  // namespace platform::dos

// DOS error numbers, as the DOS services of this layer return them (negated: -2 is "file not
// found"). The client's file services map them to its own codes.
#pragma once

namespace platform::dos {

constexpr int DOSERR_INVALID_FUNCTION = 1;
constexpr int DOSERR_FILE_NOT_FOUND = 2;
constexpr int DOSERR_PATH_NOT_FOUND = 3;
constexpr int DOSERR_TOO_MANY_OPEN_FILES = 4;
constexpr int DOSERR_ACCESS_DENIED = 5;
constexpr int DOSERR_INVALID_HANDLE = 6;
constexpr int DOSERR_NOT_ENOUGH_MEMORY = 8;
constexpr int DOSERR_BAD_FORMAT = 11;
constexpr int DOSERR_INVALID_ACCESS = 12;
constexpr int DOSERR_INVALID_DRIVE = 15;
constexpr int DOSERR_CURRENT_DIRECTORY = 16;
constexpr int DOSERR_NOT_SAME_DEVICE = 17;
constexpr int DOSERR_NO_MORE_FILES = 18;
constexpr int DOSERR_SEEK = 25;
constexpr int DOSERR_WRITE_FAULT = 29;
constexpr int DOSERR_READ_FAULT = 30;
constexpr int DOSERR_SHARING_VIOLATION = 32;
constexpr int DOSERR_LOCK_VIOLATION = 33;
constexpr int DOSERR_FILE_EXISTS = 80;

// The negated DOS error number for a host errno value.
int ErrorFromErrno(int host_errno);

}  // namespace platform::dos

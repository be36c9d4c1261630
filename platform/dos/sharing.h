// DOS sharing modes on host files, enforced with open-file-description locks. Each open
// takes read locks on marker bytes far beyond any real data: one for each access it has
// (read, write) and one for each access it denies. An open is refused when another open of
// the file holds a marker that conflicts with it. Open-file-description locks belong to the
// open, not the process, so two opens in one process exclude each other as two processes do,
// and they work over NFS. Every open takes its markers before it looks at the others', so of
// two conflicting opens racing each other at least one sees the other and fails.
// The descriptor must be open for reading (read locks need it).
#pragma once

namespace platform::dos {

enum class Access { kRead, kWrite, kReadWrite };

struct Sharing {
  bool deny_read = false;
  bool deny_write = false;
};

// Takes the locks of an open with the access and sharing on the descriptor. Returns 0, -32
// (sharing violation) when another open conflicts, or -33 when the file system takes no locks.
int TakeSharingLocks(int fd, Access access, Sharing sharing);

}  // namespace platform::dos

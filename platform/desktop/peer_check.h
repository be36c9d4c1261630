// The check every connection of the desktop passes: the kernel's word on who is at the
// other end of a Unix socket, and whether that process may take part in this user's desktop.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform::desktop {

struct PeerCredentials {
  uint32_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// SO_PEERCRED of a connected socket; false when the kernel does not say.
bool ReadPeerCredentials(int fd, PeerCredentials* peer);
// Only processes of the same user (and a real process, pid not 0) take part.
bool PeerMayJoin(const PeerCredentials& peer, uid_t user);

}  // namespace platform::desktop

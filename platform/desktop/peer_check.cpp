/*
 * Reads a peer's identity from its socket and compares it with the user; a failed read leaves
 * *peer untouched, and a fresh one is then refused for its pid of 0.
 */
#include "platform/desktop/peer_check.h"

#include <sys/socket.h>

namespace platform::desktop {

bool ReadPeerCredentials(int fd, PeerCredentials* peer) {
  struct ucred credentials = {};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return false;
  }
  peer->pid = static_cast<uint32_t>(credentials.pid);
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;
  return true;
}

bool PeerMayJoin(const PeerCredentials& peer, uid_t user) { return peer.pid != 0 && peer.uid == user; }

}  // namespace platform::desktop

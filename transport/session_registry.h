// Which Dispatcher has which users logged in, kept in the post office's sessions/ directory
// so that every Dispatcher and the admin tool sharing the post office can see it:
//
//   sessions/ID.lock    held locked by Dispatcher ID for as long as it runs
//   sessions/ID.users   the users logged in there, one per line
//
// A Dispatcher that ended without cleaning up (a crash, a lost machine) no longer holds its
// lock, so its entry is recognised as stale, ignored, and removed by the next Dispatcher
// that joins.
#pragma once

#include <string>
#include <vector>

#include "transport/files.h"

namespace transport {

struct SessionEntry {
  std::string dispatcher;  // the Dispatcher's id
  std::string user;
};

class SessionRegistry {
 public:
  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;
  ~SessionRegistry();

  // Enters this Dispatcher into the registry under a new id.
  bool Join(const std::string& sessions_dir);
  bool Publish(const std::vector<std::string>& users);
  const std::string& id() const { return id_; }

 private:
  std::string dir_;
  std::string id_;
  Fd lock_;
};

// The users logged in on Dispatchers that are running now. False when the folder, or the
// user list of a running Dispatcher, cannot be read: the entries are then those that could.
bool ListSessions(const std::string& sessions_dir, std::vector<SessionEntry>* entries);

// Removes the files of Dispatchers that have ended (their lock is no longer held): their
// lock, user list and its temporaries at once, other temporaries once older than a minute.
// Returns how many files of ended Dispatchers were removed.
size_t RemoveEndedSessions(const std::string& sessions_dir);

}  // namespace transport

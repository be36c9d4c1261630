#include "transport/session_registry.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>

namespace transport {

namespace {

std::string NewDispatcherId() {
  char host[64] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string id;
  for (const char* c = host; *c; ++c) {
    bool plain =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-';
    id += plain ? *c : '_';
  }
  if (id.empty()) id = "host";
  uint32_t random = 0;
  if (sodium_init() >= 0) randombytes_buf(&random, sizeof random);
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%ld-%08x", static_cast<long>(::getpid()), random);
  return id + tail;
}

// The id of a session file `name` that ends in `suffix`.
bool SessionIdOf(const std::string& name, const std::string& suffix, std::string* id) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  *id = name.substr(0, name.size() - suffix.size());
  return true;
}

}  // namespace

SessionRegistry::~SessionRegistry() {
  if (id_.empty()) return;
  ::unlink((dir_ + "/" + id_ + ".users").c_str());
  ::unlink((dir_ + "/" + id_ + ".lock").c_str());
}

bool SessionRegistry::Join(const std::string& sessions_dir) {
  RemoveEndedSessions(sessions_dir);
  mode_t mode = FileModeIn(sessions_dir);
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string id = NewDispatcherId();
    std::string path = sessions_dir + "/" + id + ".lock";
    Fd lock = platform::host::CreateExclusive(path, mode);
    if (!lock.valid() || !SetMode(lock.get(), mode) || !LockWhole(lock.get(), LockKind::kExclusive, false)) {
      return false;
    }
    // Another Dispatcher's clean-up may have taken the file for an ended one's between our
    // create and our lock: then it is gone, and we join under a new id.
    if (!IsStillNamed(path, lock.get())) continue;
    dir_ = sessions_dir;
    id_ = id;
    lock_ = std::move(lock);
    return Publish({});
  }
  return false;
}

bool SessionRegistry::Publish(const std::vector<std::string>& users) {
  if (id_.empty()) return false;
  std::string content;
  for (const std::string& user : users) content += user + "\n";
  return ReplaceFile(dir_ + "/" + id_ + ".users", content);
}

size_t RemoveEndedSessions(const std::string& sessions_dir) {
  std::vector<std::string> names;
  if (!ListDirectory(sessions_dir, &names)) return 0;
  std::set<std::string> present(names.begin(), names.end());
  size_t removed = 0;
  // A lock nobody holds: its Dispatcher has ended (one that has only just made its lock file
  // finds it gone once it holds it, and joins anew). Its user list goes first, so that a
  // list is never left without its lock.
  std::set<std::string> ended;
  for (const std::string& name : names) {
    std::string id;
    if (!SessionIdOf(name, ".lock", &id)) continue;
    std::string path = sessions_dir + "/" + name;
    Fd lock = platform::host::OpenRegular(path, O_RDWR);
    if (!lock.valid() || !LockWhole(lock.get(), LockKind::kExclusive, false) || !IsStillNamed(path, lock.get())) {
      continue;
    }
    removed += ::unlink((sessions_dir + "/" + id + ".users").c_str()) == 0;
    removed += ::unlink(path.c_str()) == 0;
    ended.insert(id);
  }
  // User lists, and the temporaries of user lists, whose lock has gone.
  for (const std::string& name : names) {
    std::string id;
    if (platform::host::IsTemporaryName(name) && name.find(".users.") != std::string::npos) {
      id = name.substr(5, name.find(".users.") - 5);  // ".tmp-ID.users.RANDOM"
    } else if (!SessionIdOf(name, ".users", &id) && !SessionIdOf(name, ".users.new", &id)) {
      continue;  // ".users.new": left by Dispatchers of an earlier version
    }
    if (present.count(id + ".lock") && !ended.count(id)) continue;
    removed += ::unlink((sessions_dir + "/" + name).c_str()) == 0;
  }
  // Any other temporary, once it is surely no one's at work.
  RemoveStaleTemporaries(sessions_dir, 60);
  return removed;
}

bool ListSessions(const std::string& sessions_dir, std::vector<SessionEntry>* entries) {
  entries->clear();
  std::vector<std::string> names;
  if (!ListDirectory(sessions_dir, &names)) return false;
  bool complete = true;
  for (const std::string& name : names) {
    std::string id;
    if (!SessionIdOf(name, ".lock", &id)) continue;
    Fd lock = platform::host::OpenRegular(sessions_dir + "/" + name, O_RDONLY);
    if (!lock.valid() || !IsLockedElsewhere(lock.get())) continue;  // its Dispatcher has gone
    std::string content;
    if (!ReadWholeFile(sessions_dir + "/" + id + ".users", &content, true)) {
      complete = false;  // a running Dispatcher whose users cannot be known
      continue;
    }
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      if (end > start) entries->push_back({id, content.substr(start, end - start)});
      start = end + 1;
    }
  }
  return complete;
}

}  // namespace transport

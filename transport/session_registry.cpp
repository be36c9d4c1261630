#include "transport/session_registry.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cstdio>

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
  std::string id = NewDispatcherId();
  mode_t mode = FileModeIn(sessions_dir);
  Fd lock = platform::host::CreateExclusive(sessions_dir + "/" + id + ".lock", mode);
  if (!lock.valid() || !SetMode(lock.get(), mode) || !LockWhole(lock.get(), LockKind::kExclusive, false)) {
    return false;
  }
  dir_ = sessions_dir;
  id_ = id;
  lock_ = std::move(lock);
  return Publish({});
}

bool SessionRegistry::Publish(const std::vector<std::string>& users) {
  if (id_.empty()) return false;
  std::string content;
  for (const std::string& user : users) content += user + "\n";
  return ReplaceFile(dir_ + "/" + id_ + ".users", content);
}

void RemoveEndedSessions(const std::string& sessions_dir) {
  // The grace keeps the lock file of a Dispatcher that has made it but not yet locked it.
  constexpr int64_t kGraceSeconds = 60;
  RemoveStaleTemporaries(sessions_dir, kGraceSeconds);
  std::vector<std::string> names;
  if (!ListDirectory(sessions_dir, &names)) return;
  const time_t now = ::time(nullptr);
  for (const std::string& name : names) {
    std::string id;
    if (!SessionIdOf(name, ".lock", &id) && !SessionIdOf(name, ".users", &id)) continue;
    std::string lock_path = sessions_dir + "/" + id + ".lock";
    struct stat info;
    if (::lstat((sessions_dir + "/" + name).c_str(), &info) != 0 || now - info.st_mtime < kGraceSeconds) continue;
    Fd lock = platform::host::OpenRegular(lock_path, O_RDONLY);
    if (lock.valid() && IsLockedElsewhere(lock.get())) continue;  // its Dispatcher still runs
    ::unlink((sessions_dir + "/" + name).c_str());
  }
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

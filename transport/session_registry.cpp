#include "transport/session_registry.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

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

}  // namespace

SessionRegistry::~SessionRegistry() {
  if (id_.empty()) return;
  ::unlink((dir_ + "/" + id_ + ".users").c_str());
  ::unlink((dir_ + "/" + id_ + ".lock").c_str());
}

bool SessionRegistry::Join(const std::string& sessions_dir) {
  std::string id = NewDispatcherId();
  Fd lock(::open((sessions_dir + "/" + id + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660));
  if (!lock.valid() || !LockFile(lock.get(), LockKind::kExclusive, false)) return false;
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

bool ListSessions(const std::string& sessions_dir, std::vector<SessionEntry>* entries) {
  entries->clear();
  std::vector<std::string> names;
  if (!ListDirectory(sessions_dir, &names)) return false;
  for (const std::string& name : names) {
    const std::string suffix = ".lock";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string id = name.substr(0, name.size() - suffix.size());
    Fd lock(::open((sessions_dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!lock.valid() || !IsLockedElsewhere(lock.get())) continue;  // its Dispatcher has gone
    std::string content;
    if (!ReadWholeFile(sessions_dir + "/" + id + ".users", &content, true)) continue;
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      if (end > start) entries->push_back({id, content.substr(start, end - start)});
      start = end + 1;
    }
  }
  return true;
}

}  // namespace transport

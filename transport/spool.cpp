#include "transport/spool.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/kernel/host_file.h"
#include "transport/recent_sends.h"

namespace transport {

namespace {

constexpr const char kSuffix[] = ".msg";
constexpr size_t kIdLength = 16 + 1 + 16 + 4;  // time, '-', random, suffix
constexpr uint64_t kWritebackStep = 4u << 20;

// A new id: the wall-clock time in nanoseconds (so that names sort by arrival across the
// Dispatchers of one post office) and 64 random bits (so that two writers never collide).
std::string NewId() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t stamp = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  uint64_t random = 0;
  randombytes_buf(&random, sizeof random);
  char id[kIdLength + 1];
  std::snprintf(id, sizeof id, "%016llx-%016llx%s", static_cast<unsigned long long>(stamp),
                static_cast<unsigned long long>(random), kSuffix);
  return id;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool IsMessageId(const std::string& id) {
  if (id.size() != kIdLength || id.compare(kIdLength - 4, 4, kSuffix) != 0 || id[16] != '-') return false;
  for (size_t i = 0; i < kIdLength - 4; ++i) {
    if (i != 16 && !IsHex(id[i])) return false;
  }
  return true;
}

bool ListSpool(const std::string& dir, std::vector<SpoolEntry>* entries, bool with_sizes) {
  entries->clear();
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) return errno == ENOENT;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsMessageId(name)) continue;
    // A link or FIFO under a message's name is none: it is never served nor opened.
    struct stat info;
    if (::lstat((dir + "/" + name).c_str(), &info) != 0) continue;  // received meanwhile
    if (!S_ISREG(info.st_mode)) continue;
    entries->push_back({name, with_sizes ? static_cast<uint64_t>(info.st_size) : 0});
  }
  return true;
}

SpoolWriter::SpoolWriter(std::string dir, std::string temporary, Fd fd)
    : dir_(std::move(dir)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

std::unique_ptr<SpoolWriter> SpoolWriter::Begin(const std::string& dir) {
  mode_t mode = FileModeIn(dir);
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string temporary = ".tmp-" + NewId();
    std::string path = dir + "/" + temporary;
    Fd fd = platform::host::CreateExclusive(path, mode, O_WRONLY);
    // The lock tells RemoveAbandonedFiles that the file is still being written.
    if (!fd.valid() || !SetMode(fd.get(), mode) || !LockWhole(fd.get(), LockKind::kExclusive, false)) {
      if (fd.valid()) ::unlink(path.c_str());
      return nullptr;
    }
    // A sweep may have removed the file between its creation and our lock: begin again.
    if (IsStillNamed(path, fd.get())) return std::unique_ptr<SpoolWriter>(new SpoolWriter(dir, temporary, std::move(fd)));
  }
  return nullptr;
}

SpoolWriter::~SpoolWriter() { Discard(); }

void SpoolWriter::Discard() {
  if (temporary_.empty()) return;
  fd_ = Fd();
  ::unlink((dir_ + "/" + temporary_).c_str());
  temporary_.clear();
}

bool SpoolWriter::Write(const uint8_t* data, size_t size) {
  if (temporary_.empty()) return false;
  while (size > 0) {
    ssize_t written = ::write(fd_.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
    size_ += static_cast<uint64_t>(written);
  }
  // A large message starts on its way to the disk while more of it arrives, so the commit's
  // one fsync finds little left to write. Only a hint: the fsync is what makes it safe.
  if (size_ - written_back_ >= kWritebackStep) {
    ::sync_file_range(fd_.get(), static_cast<off_t>(written_back_), static_cast<off_t>(size_ - written_back_),
                      SYNC_FILE_RANGE_WRITE);
    written_back_ = size_;
  }
  return true;
}

std::string SpoolWriter::Commit(const std::function<bool(const std::string& id)>& before_rename) {
  if (temporary_.empty()) return "";
  if (::fsync(fd_.get()) != 0) {
    Discard();
    return "";
  }
  std::string id = NewId();
  if (before_rename && !before_rename(id)) {
    Discard();
    return "";
  }
  // The lock is held through the rename, so no sweep takes the file for abandoned.
  if (::rename((dir_ + "/" + temporary_).c_str(), (dir_ + "/" + id).c_str()) != 0) {
    Discard();
    return "";
  }
  temporary_.clear();
  if (::close(fd_.Release()) != 0) return "";
  // The message is in place; a failing directory flush leaves it there for the next reader.
  SyncDirectory(dir_);
  return id;
}

SpoolClaim::SpoolClaim(std::string dir, std::string id, Fd fd, uint64_t size)
    : dir_(std::move(dir)), id_(std::move(id)), fd_(std::move(fd)), size_(size) {}

SpoolClaim::Outcome SpoolClaim::Take(const std::string& dir, const std::string& id,
                                     std::unique_ptr<SpoolClaim>* claim) {
  if (!IsMessageId(id)) return Outcome::kGone;
  std::string path = dir + "/" + id;
  // Opened for writing only so that the exclusive lock is allowed; nothing is written. A
  // link or FIFO named like a message is never followed nor waited on.
  Fd fd = platform::host::OpenRegular(path, O_RDWR);
  if (!fd.valid()) return errno == ENOENT || errno == ELOOP || errno == EINVAL ? Outcome::kGone : Outcome::kFailed;
  if (!LockWhole(fd.get(), LockKind::kExclusive, false)) {
    return errno == EAGAIN || errno == EACCES ? Outcome::kBusy : Outcome::kFailed;
  }
  // Another reader may have finished and removed the file between our open and our lock.
  struct stat held;
  if (::fstat(fd.get(), &held) != 0) return Outcome::kFailed;
  if (!IsStillNamed(path, fd.get())) return Outcome::kGone;
  claim->reset(new SpoolClaim(dir, id, std::move(fd), static_cast<uint64_t>(held.st_size)));
  return Outcome::kClaimed;
}

size_t RemoveAbandonedFiles(const std::string& dir, int64_t min_age_seconds) {
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) return 0;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  size_t removed = 0;
  for (const std::string& name : names) {
    if (name.rfind(".tmp-", 0) != 0) continue;
    std::string path = dir + "/" + name;
    Fd fd = platform::host::OpenRegular(path, O_RDWR);
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) continue;
    if (now.tv_sec - info.st_mtime < min_age_seconds) continue;
    if (!LockWhole(fd.get(), LockKind::kExclusive, false)) continue;  // its writer is still at work
    if (!IsStillNamed(path, fd.get())) continue;                        // renamed into place meanwhile
    removed += ::unlink(path.c_str()) == 0;
  }
  return removed;
}

SpoolClaim::State SpoolClaim::Probe(const std::string& dir, const std::string& id) {
  Fd fd = platform::host::OpenRegular(dir + "/" + id, O_RDONLY);
  // Anything but a regular file is no message, however it is named.
  if (!fd.valid()) return errno == ENOENT || errno == ELOOP || errno == EINVAL ? State::kGone : State::kClaimed;
  return IsLockedElsewhere(fd.get()) ? State::kClaimed : State::kFree;
}

long SpoolClaim::Peek(uint8_t* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    ssize_t got = ::pread(fd_.get(), buffer + total, size - total, static_cast<off_t>(offset_ + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

bool SpoolClaim::Remove() {
  // Recorded first, so that a retried send of this message is still known once it has gone.
  NoteReceived(dir_, id_);
  if (::unlink((dir_ + "/" + id_).c_str()) != 0) return false;
  SyncDirectory(dir_);
  return true;
}

}  // namespace transport

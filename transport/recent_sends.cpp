#include "transport/recent_sends.h"

#include <endian.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/kernel/host_file.h"
#include "transport/files.h"
#include "transport/spool.h"

namespace transport {

namespace {

using platform::host::UniqueFd;

// Beside the directory rather than in it, so that a spool holds only messages: spool/BOB's
// journal is spool/.BOB.sends.
std::string JournalPath(const std::string& dir, bool old) {
  size_t slash = dir.rfind('/');
  std::string parent = slash == std::string::npos ? "." : dir.substr(0, slash);
  std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return parent + "/." + name + (old ? ".sends.old" : ".sends");
}
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

uint64_t Rotl(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// Little-endian on every machine, so Dispatchers sharing a post office agree.
uint64_t Word(const uint8_t* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return le64toh(value);
}

// Opens the journal for appending, creating it when missing; never a link or a FIFO. Its mode
// is its folder's (files.h), so the other Dispatchers of a shared post office append too.
UniqueFd OpenForAppend(const std::string& path) {
  mode_t mode = FileModeIn(platform::host::ParentFolder(path));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
  if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode && !SetMode(fd.get(), mode)) return UniqueFd();
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

bool Append(const std::string& dir, const std::string& line) {
  std::string path = JournalPath(dir, false);
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd = OpenForAppend(path);
    if (!fd.valid() || !platform::host::LockWhole(fd.get(), platform::host::LockKind::kExclusive, true)) return false;
    // Another writer may have moved the journal aside between our open and our lock.
    struct stat held;
    if (::fstat(fd.get(), &held) != 0) return false;
    if (!IsStillNamed(path, fd.get())) continue;
    if (!platform::host::WriteAll(fd.get(), line.data(), line.size())) return false;
    if (static_cast<size_t>(held.st_size) + line.size() >= kRotateBytes) {
      ::rename(path.c_str(), JournalPath(dir, true).c_str());  // a new generation begins
    }
    return true;
  }
  return false;
}

// The whole of a journal file, at most a few generations' worth; empty when missing.
std::string ReadJournal(const std::string& path) {
  UniqueFd fd = platform::host::OpenRegular(path, O_RDONLY);
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return "";
  std::string content(std::min<size_t>(static_cast<size_t>(info.st_size), 4 * kRotateBytes), '\0');
  ssize_t got = platform::host::ReadAll(fd.get(), content.data(), content.size());
  content.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return content;
}

bool HasLine(std::string_view journal, std::string_view line) {
  for (size_t at = journal.find(line); at != std::string_view::npos; at = journal.find(line, at + 1)) {
    if (at == 0 || journal[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

void StreamDigest::Mix(const uint8_t* block) {
  for (int lane = 0; lane < 4; ++lane) {
    lanes_[lane] = Rotl(lanes_[lane] + Word(block + 8 * lane) * kPrime2, 31) * kPrime1;
  }
}

void StreamDigest::Feed(const uint8_t* data, size_t size) {
  size_ += size;
  if (pending_size_ > 0) {
    size_t taken = std::min(size, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, data, taken);
    pending_size_ += taken;
    data += taken;
    size -= taken;
    if (pending_size_ < sizeof pending_) return;
    Mix(pending_);
    pending_size_ = 0;
  }
  for (; size >= sizeof pending_; data += sizeof pending_, size -= sizeof pending_) Mix(data);
  std::memcpy(pending_, data, size);
  pending_size_ = size;
}

std::string StreamDigest::Finish(const std::string& sender, const std::string& destination) const {
  crypto_generichash_state state;
  constexpr size_t kBytes = 16;
  crypto_generichash_init(&state, nullptr, 0, kBytes);
  auto feed = [&state](const void* data, size_t size) {
    crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
  };
  feed(sender.c_str(), sender.size() + 1);
  feed(destination.c_str(), destination.size() + 1);
  uint8_t numbers[8 * 5];
  for (int i = 0; i < 8; ++i) numbers[i] = static_cast<uint8_t>(size_ >> (8 * i));
  for (int lane = 0; lane < 4; ++lane) {
    for (int i = 0; i < 8; ++i) numbers[8 + 8 * lane + i] = static_cast<uint8_t>(lanes_[lane] >> (8 * i));
  }
  feed(numbers, sizeof numbers);
  feed(pending_, pending_size_);
  unsigned char digest[kBytes];
  crypto_generichash_final(&state, digest, kBytes);
  char text[2 * kBytes + 1];
  sodium_bin2hex(text, sizeof text, digest, kBytes);
  return text;
}

bool NoteStoring(const std::string& dir, const std::string& digest, const std::string& id) {
  return Append(dir, "S " + digest + " " + id + "\n");
}

bool NoteReceived(const std::string& dir, const std::string& id) { return Append(dir, "R " + id + "\n"); }

bool WasStored(const std::string& dir, const std::string& digest) {
  // The current generation first: when it is moved aside meanwhile, it is read again as
  // the old one, and only lines older than both can be missed.
  std::string journal = ReadJournal(JournalPath(dir, false));
  journal += ReadJournal(JournalPath(dir, true));
  std::string named = "S " + digest + " ";
  for (size_t at = journal.find(named); at != std::string::npos; at = journal.find(named, at + 1)) {
    if (at != 0 && journal[at - 1] != '\n') continue;
    size_t start = at + named.size(), end = journal.find('\n', start);
    if (end == std::string::npos) break;  // a line being written
    std::string id = journal.substr(start, end - start);
    if (!IsMessageId(id)) continue;
    if (HasLine(journal, "R " + id + "\n")) return true;
    struct stat info;
    if (::lstat((dir + "/" + id).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
  }
  return false;
}

}  // namespace transport

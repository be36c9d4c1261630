/*
 * Seals login passwords into text fields and opens them again, using one secretbox key kept in a
 * file private to the host user. HaveKey loads that key into the file-wide `key` on first use, and
 * later calls reuse it until ForgetPasswordKey wipes it. Sealing may create the key file; opening
 * may only read it.
 */
#include "names/password_protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "names/name_table.h"

namespace {

// Nonce, then authentication tag and ciphertext. With the 16-byte password buffer that is 24 + 16
// + 16 = 56 bytes, or 75 characters of unpadded base64; the 4-character mark and the terminator
// bring the field to exactly 80.
constexpr size_t kSealedSize = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kLoginPasswordSize;

struct Key {
  bool loaded = false;
  unsigned char bytes[crypto_secretbox_KEYBYTES] = {};
};
Key key;

std::string HostUserName() {
  const char* name = nullptr;
  if (const passwd* entry = getpwuid(geteuid())) name = entry->pw_name;
  if (name == nullptr || *name == '\0') name = std::getenv("USER");
  std::string safe;
  // Other characters become '_', so no slash gets into the file name and the key stays inside
  // KeyFolder: "j/doe" gives "j_doe".
  for (const char* c = name != nullptr ? name : ""; *c != '\0'; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '.' || *c == '_' || *c == '-';
    safe += plain ? *c : '_';
  }
  // An empty name becomes "user" and ".x" becomes "user.x", so the key file is neither nameless
  // nor hidden.
  if (safe.empty() || safe[0] == '.') safe = "user" + safe;
  return safe;
}

std::string KeyFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over, since the folder would then depend on the working directory.
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/talvo/keys";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(geteuid());
    home = entry != nullptr ? entry->pw_dir : "/";
  }
  return std::string(home) + "/.local/share/talvo/keys";
}

bool MakeFolders(const std::string& folder) {
  // Parents are made before children: "/a/b" yields "/a", then "/a/b". Starting at 1 skips the
  // empty prefix before the leading slash.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Reads the key file; a file of another owner, open to others, or of the wrong size is
// refused.
bool ReadKey(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // The checks use the open descriptor, so the file examined is the file read. Mode 0640 leaves
  // 040 under the mask 077 and is refused.
  bool good = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
              (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(sizeof key.bytes);
  if (good) good = read(fd, key.bytes, sizeof key.bytes) == static_cast<ssize_t>(sizeof key.bytes);
  close(fd);
  if (!good) sodium_memzero(key.bytes, sizeof key.bytes);
  key.loaded = good;
  return good;
}

bool CreateKey(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (!MakeFolders(path.substr(0, slash))) return false;
  // O_EXCL lets one process create the file; a loser gets false, and HaveKey then tries to read
  // the winner's key.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  crypto_secretbox_keygen(key.bytes);
  // The key must reach the disk before it seals anything, or those passwords could not be opened
  // after a restart.
  const bool written = write(fd, key.bytes, sizeof key.bytes) == static_cast<ssize_t>(sizeof key.bytes) &&
                       fsync(fd) == 0;
  close(fd);
  // A short file left behind would be refused by ReadKey and yet keep HaveKey from making a new
  // one.
  if (!written) {
    unlink(path.c_str());
    sodium_memzero(key.bytes, sizeof key.bytes);
    return false;
  }
  key.loaded = true;
  return true;
}

bool HaveKey(bool create) {
  if (key.loaded) return true;
  if (sodium_init() < 0) return false;
  const std::string path = PasswordKeyPath();
  if (ReadKey(path)) return true;
  // Only a missing file is replaced; a damaged one is left for the user to look at.
  if (!create || access(path.c_str(), F_OK) == 0) return false;
  return CreateKey(path) || ReadKey(path);  // another client may have made it meanwhile
}

}  // namespace

std::string PasswordKeyPath() { return KeyFolder() + "/" + HostUserName() + ".key"; }

bool IsProtectedField(const char* field) {
  return std::strncmp(field, kProtectedMark, std::strlen(kProtectedMark)) == 0;
}

bool ProtectPassword(const char* password, char* field, std::string* why) {
  field[0] = '\0';
  if (!HaveKey(true)) {
    *why = PasswordKeyPath();
    return false;
  }
  // The password travels in a fixed-size box, so its length does not show.
  unsigned char plain[kLoginPasswordSize] = {};
  // The buffer starts zeroed and its last byte is never written, so the text stays terminated.
  std::strncpy(reinterpret_cast<char*>(plain), password, kLoginPasswordSize - 1);
  unsigned char sealed[kSealedSize];
  // A nonce must not repeat under one key. A fresh random one also makes the same password seal to
  // a different field each time.
  randombytes_buf(sealed, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed + crypto_secretbox_NONCEBYTES, plain, sizeof plain, sealed, key.bytes);
  sodium_memzero(plain, sizeof plain);
  const size_t mark = std::strlen(kProtectedMark);
  std::memcpy(field, kProtectedMark, mark);
  sodium_bin2base64(field + mark, kProtectedFieldSize - mark, sealed, sizeof sealed,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return true;
}

bool UnprotectPassword(const char* field, char* password) {
  password[0] = '\0';
  // No key is created here: a new one could not open a field sealed earlier.
  if (!IsProtectedField(field) || !HaveKey(false)) return false;
  unsigned char sealed[kSealedSize];
  size_t length = 0;
  const char* text = field + std::strlen(kProtectedMark);
  const char* end = nullptr;
  // Given `end`, the decoder can succeed after stopping at a foreign character, so the whole text
  // must be used up and exactly kSealedSize bytes must come out.
  if (sodium_base642bin(sealed, sizeof sealed, text, std::strlen(text), "", &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != sizeof sealed || *end != '\0') {
    return false;
  }
  unsigned char plain[kLoginPasswordSize];
  // The tag is verified first, so a changed field or another key fails here and `password` stays
  // empty.
  if (crypto_secretbox_open_easy(plain, sealed + crypto_secretbox_NONCEBYTES, sizeof sealed - crypto_secretbox_NONCEBYTES,
                                 sealed, key.bytes) != 0) {
    return false;
  }
  plain[kLoginPasswordSize - 1] = '\0';
  std::memcpy(password, plain, kLoginPasswordSize);
  sodium_memzero(plain, sizeof plain);
  return true;
}

void ForgetPasswordKey() {
  sodium_memzero(key.bytes, sizeof key.bytes);
  key.loaded = false;
}

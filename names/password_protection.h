// Stored login passwords are kept enciphered in the logins file: a marked field holding a
// random nonce and the sealed password (libsodium secretbox), under a key of 32 random bytes
// that stays in a private file of the host user:
//
//   $XDG_DATA_HOME/talvo/keys/<user>.key    (XDG_DATA_HOME defaults to ~/.local/share)
//
// The folder is made with mode 0700 and the key file with 0600 on the first save that needs
// it. A key file that others may read or write is not used.
#pragma once

#include <cstddef>
#include <string>

// Marks a protected field. "?" cannot begin a plain password, so an older reader takes the
// field as an empty password and asks for it at login.
constexpr const char* kProtectedMark = "?P1:";
// The field after the semicolon: the mark and 75 characters of base64 (URL-safe, unpadded).
constexpr size_t kProtectedFieldSize = 80;

// The key file of the user running this program.
std::string PasswordKeyPath();
// True when `field` begins with the mark.
bool IsProtectedField(const char* field);
// Seals `password` (at most 15 characters) into `field` of kProtectedFieldSize bytes,
// creating the key file when there is none. False when the key cannot be had; the path of
// the key file is then in `why`.
bool ProtectPassword(const char* password, char* field, std::string* why);
// Opens a protected field into `password` of 16 bytes. False (and an empty password) for a
// field that is damaged, was sealed under another key, or when there is no key.
bool UnprotectPassword(const char* field, char* password);
// Forgets the key held in memory, so that the next use reads the key file again (tests).
void ForgetPasswordKey();

/*
 * Gives host file names their eight-plus-three DOS form and compares names and patterns in it. A
 * name that already fits is only upper-cased; any other gets an alias made from its first
 * characters and a hash. DosNameOf and NameMatches both decide by IsShortName, so a name shown to
 * a program is also found again. Nothing here touches the disk or keeps state.
 */
#include "platform/dos/names.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform::dos {

namespace {

constexpr char kHashDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsNameCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a zero byte must be ruled out first.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Up to `limit` name characters of the text, upper-cased; every other byte is left out.
std::string Sanitized(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (IsNameCharacter(static_cast<unsigned char>(c))) out.push_back(UpperChar(c));
  }
  return out;
}

// FNV-1a over the bytes of the long name: fixed, so aliases never depend on the machine.
uint32_t NameHash(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (char c : text) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
    // change the hash and with it the aliases.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The eight-plus-three field form of a name or pattern, blanks filling each field.
std::array<char, 11> Fields(std::string_view text, bool is_pattern) {
  std::array<char, 11> fields;
  fields.fill(' ');
  size_t dot = text.find('.');
  std::string_view stem = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (is_pattern && part[i] == '*') {
        for (size_t j = i; j < width; ++j) fields[start + j] = '?';
        return;
      }
      fields[start + i] = UpperChar(part[i]);
    }
  };
  fill(stem, 0, 8);
  fill(extension, 8, 3);
  return fields;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool IsShortName(std::string_view name) {
  // Splits at the first full stop; a second one lands in the extension, where it is no name
  // character, so "A.B.C" is not short.
  size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3) return false;
    for (char c : extension)
      if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  for (char c : stem)
    if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string ShortAlias(std::string_view long_name) {
  // Splits at the last full stop, unlike IsShortName: "archive.tar.gz" gets the stem ARCH and the
  // extension GZ.
  size_t dot = long_name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;  // a leading full stop starts no extension
  std::string stem = Sanitized(long_name.substr(0, dot), 4);
  // A name without a single usable character before its extension still needs a stem.
  if (stem.empty()) stem.push_back('_');
  uint32_t hash = NameHash(long_name) % (36 * 36 * 36);
  std::string alias = stem + "~";
  alias.push_back(kHashDigits[hash / (36 * 36)]);
  alias.push_back(kHashDigits[(hash / 36) % 36]);
  alias.push_back(kHashDigits[hash % 36]);
  if (dot != std::string_view::npos) {
    std::string extension = Sanitized(long_name.substr(dot + 1), 3);
    if (!extension.empty()) {
      alias.push_back('.');
      alias.append(extension);
    }
  }
  return alias;
}

std::string DosNameOf(std::string_view host_name) {
  return IsShortName(host_name) ? UpperAscii(host_name) : ShortAlias(host_name);
}

bool NameMatches(std::string_view given, std::string_view host_name) {
  std::string wanted = UpperAscii(given);
  if (wanted == UpperAscii(host_name)) return true;
  // The alias counts only for names that do not fit, since a short name is never shown under one.
  return !IsShortName(host_name) && wanted == ShortAlias(host_name);
}

bool MatchesPattern(std::string_view pattern, std::string_view dos_name) {
  std::array<char, 11> wanted = Fields(pattern, true);
  std::array<char, 11> name = Fields(dos_name, false);
  // A question mark also matches the blank padding, so "A?.TXT" finds "A.TXT".
  for (size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i] != '?' && wanted[i] != name[i]) return false;
  return true;
}

bool IsValidNewName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 names are accepted; the limit of 255 counts bytes, not
    // characters.
    if (byte < 0x20 || byte == 0x7F || std::strchr("*?/\\:<>|\"", byte) != nullptr) return false;
  }
  return true;
}

}  // namespace platform::dos

/*
 * Reads and rewrites INI files line by line, keeping no state between calls. Both directions load
 * the file with ReadLines and walk it with an `inside` flag that is set anew at each section
 * header, while KeyLine splits the entries. Reading a value stops at the first matching key;
 * writing copies the lines to a new list with the change made and hands it whole to WriteLines.
 * Comments and other lines that are no entry pass through a write, unless their section is
 * removed.
 */
#include "platform/kernel/profile.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/kernel/host_file.h"

namespace platform {

std::string WinIniPath() {
  if (const char* setting = std::getenv("TALVO_WININI"); setting != nullptr && *setting != '\0') return setting;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
    return std::string(config) + "/talvo/WIN.INI";
  if (const char* home = std::getenv("HOME"); home != nullptr) return std::string(home) + "/.config/talvo/WIN.INI";
  return "./talvo/WIN.INI";
}

}  // namespace platform

namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::vector<std::string> ReadLines(const char* file) {
  std::vector<std::string> lines;
  // A file that cannot be opened yields no lines, so reads give the fallback and a write starts
  // from an empty list.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The name of a "[section]" line, or nullopt-like empty flag through `is_header`.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  // Text after the first ']' is ignored: "[ drives ] x" names the section "drives".
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  name = Trim(trimmed.substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';') return false;
  // Only the first '=' splits the line, so "A = b=c" gives key "A" and value "b=c".
  size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(trimmed.substr(0, equals));
  value = Trim(trimmed.substr(equals + 1));
  return true;
}

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  size_t length = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// Replaces the file whole: a reader never sees it half written, and a write the disk cannot
// take whole leaves the old file as it was.
bool WriteLines(const char* file, const std::vector<std::string>& lines) {
  std::filesystem::path path(file);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  std::string contents;
  // Every line gets "\r\n", so a file with bare "\n" line ends is converted the first time it is
  // written.
  for (const std::string& line : lines) contents += line + "\r\n";
  return platform::host::ReplaceFileAtomically(file, contents, 0666);
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                            int size, const char* file) {
  std::vector<std::string> lines = ReadLines(file);
  bool inside = false;
  std::string keys;
  for (const std::string& line : lines) {
    std::string name, entry, value;
    if (SectionHeader(line, name)) {
      // A section that appears twice is searched in both places, since each matching header sets
      // the flag again.
      inside = SameName(name, section);
      continue;
    }
    if (!inside || !KeyLine(line, entry, value)) continue;
    if (key == nullptr) {
      keys += entry;
      keys.push_back('\0');
    } else if (SameName(entry, key)) {
      return CopyOut(value, buffer, size);
    }
  }
  if (key == nullptr) {
    if (buffer == nullptr || size < 2) return 0;
    size_t length = keys.size() < static_cast<size_t>(size - 1) ? keys.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, keys.data(), length);
    buffer[length] = '\0';
    // Keys A and B make the list A, NUL, B, NUL: `length` is 4, the result is 3 and buffer[4]
    // holds the closing NUL. When the list is cut short, this turns the last copied byte into a
    // NUL, so the buffer still ends in two.
    if (length > 0) buffer[length - 1] = '\0';
    return static_cast<int>(length == 0 ? 0 : length - 1);
  }
  return CopyOut(fallback ? fallback : "", buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file) {
  char text[32];
  // An entry with an empty value gives the fallback too, because its length is also 0.
  if (GetPrivateProfileString(section, key, "", text, sizeof text, file) == 0) return static_cast<UINT>(fallback);
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text) return 0;
  // UINT has 16 bits, so -1 comes back as 65535 and 70000 as 4464.
  return static_cast<UINT>(value);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (section == nullptr) return FALSE;
  std::vector<std::string> lines = ReadLines(file);
  std::vector<std::string> out;
  bool inside = false, found_section = false, written = false;
  // Runs at the old entry's place or at the end of the section, whichever comes first. `written`
  // makes later calls do nothing, so duplicates of the key collapse into one. With a null value it
  // adds no line, and the caller's skipping of the old line is what removes the key.
  auto insert_key = [&]() {
    if (!written && key != nullptr && value != nullptr) out.push_back(std::string(key) + "=" + value);
    written = true;
  };
  for (const std::string& line : lines) {
    std::string name, entry, old;
    if (SectionHeader(line, name)) {
      if (inside) insert_key();
      inside = SameName(name, section);
      if (inside) found_section = true;
      if (inside && key == nullptr) continue;  // removing the whole section
      out.push_back(line);
      continue;
    }
    if (inside && key == nullptr) continue;
    if (inside && KeyLine(line, entry, old) && SameName(entry, key)) {
      insert_key();
      continue;
    }
    out.push_back(line);
  }
  if (inside) insert_key();
  if (!found_section && key != nullptr && value != nullptr) {
    out.push_back(std::string("[") + section + "]");
    out.push_back(std::string(key) + "=" + value);
  }
  return WriteLines(file, out) ? TRUE : FALSE;
}

int GetProfileString(const char* section, const char* key, const char* fallback, char* buffer, int size) {
  // The temporary path string lives until the call has returned, so its c_str() stays valid
  // throughout.
  return GetPrivateProfileString(section, key, fallback, buffer, size, platform::WinIniPath().c_str());
}

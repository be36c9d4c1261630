/*
 * Looks up environment variables and the program's path, and uses both to build the list of places
 * where a settings file may lie. FindFile asks GetEnvironmentValue for the variable's directory
 * and ProgramDirectory for the last resort, then takes the first candidate that exists. Results go
 * into the caller's buffers through CopyText, which cuts them to fit.
 */
#include "config/environment.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "files/file_services.h"
#include "platform/dos/process.h"
#include "platform/kernel/text.h"

extern char** environ;

namespace {

void CopyText(char* to, size_t size, const std::string& from) {
  if (size == 0) return;
  size_t length = from.size() < size - 1 ? from.size() : size - 1;
  std::memcpy(to, from.data(), length);
  to[length] = '\0';
}

std::string WithBackslash(std::string directory) {
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return directory;
}

std::string ProgramDirectory() {
  char path[80];
  GetEnvironmentValue(nullptr, path, sizeof path);
  std::string text = path;
  size_t last = text.find_last_of('\\');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

int GetEnvironmentValue(const char* name, char* text, size_t size) {
  if (name == nullptr) {
    char path[80];
    // A path that cannot be had still gives 0, with empty text.
    if (platform::dos::GetProgramPath(path, sizeof path) != 0) path[0] = '\0';
    CopyText(text, size < 80 ? size : 80, path);
    return 0;
  }
  std::string wanted = name;
  for (char& c : wanted) c = AnsiUpperChar(c);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // The name must be the whole variable name: TALVOSYS does not match TALVOSYSX=...
    if (std::strncmp(*entry, wanted.c_str(), wanted.size()) == 0 && (*entry)[wanted.size()] == '=') {
      CopyText(text, size, *entry + wanted.size() + 1);
      return 0;
    }
  }
  CopyText(text, size, "");
  return -1;
}

int FindFile(const char* directory, char* name, size_t size, const char* variable) {
  std::string candidates[3];
  int count = 0;
  char value[80];
  if (variable != nullptr && GetEnvironmentValue(variable, value, sizeof value) == 0) {
    candidates[count++] = WithBackslash(value) + name;
  }
  // The candidates are built from name before the loop, because a hit overwrites name with the
  // full path.
  candidates[count++] = WithBackslash(directory ? directory : "") + name;
  candidates[count++] = ProgramDirectory() + name;
  for (int i = 0; i < count; ++i) {
    // A path must leave room for its terminator; one that is too long is passed over, not cut into
    // a different file name.
    if (candidates[i].size() < size && FileExists(candidates[i].c_str())) {
      CopyText(name, size, candidates[i]);
      return 0;
    }
  }
  return -1;
}

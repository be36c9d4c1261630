// A desktop-wide table of names with reference counts and values 0xC000-0xFFFF: the global
// atoms, and (in a file of its own) the registered clipboard formats. Names are compared
// without regard to letter case. The table lives in a file of the desktop directory, so
// atoms survive the task that added them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::desktop {

class AtomTable {
 public:
  // `lock_fd` is the desktop's lock file, held while the table file is read and replaced.
  AtomTable(std::string directory, std::string file_name, int lock_fd)
      : directory_(std::move(directory)), file_name_(std::move(file_name)), lock_fd_(lock_fd) {}

  static constexpr size_t kLongestName = 255;
  static constexpr ATOM kFirstAtom = 0xC000;

  // Adds a reference to the name (adding the name when new); 0 when the name is empty or
  // longer than 255 bytes, the table is full or its file cannot be used.
  ATOM Add(const char* name);
  // The atom of a name, or 0.
  ATOM Find(const char* name) const;
  // Drops one reference; the name goes with the last one. Returns 0 on success, else the atom.
  ATOM Delete(ATOM atom);
  // Copies the name into `buffer` (at most size - 1 bytes and a NUL). Returns its length, or
  // 0 for an unknown atom.
  UINT GetName(ATOM atom, char* buffer, UINT size) const;

  struct Entry {
    ATOM atom = 0;
    WORD references = 0;
    std::string name;
  };
  // Parses the file's contents; false when they are damaged. Exposed for tests.
  static bool Parse(const std::string& contents, std::vector<Entry>* entries);
  static std::string Format(const std::vector<Entry>& entries);

 private:
  bool Load(std::vector<Entry>* entries) const;
  bool Store(const std::vector<Entry>& entries) const;

  std::string directory_;
  std::string file_name_;
  int lock_fd_;
};

}  // namespace platform::desktop

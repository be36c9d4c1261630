// Resolution of DOS paths onto host paths. Every component is looked up without regard to
// letter case and under its short alias as well; the path never leaves its drive's root.
#pragma once

#include <string>

namespace platform::dos {

struct ResolvedPath {
  int drive = -1;
  std::string host;            // host path of the whole path (for a missing last component,
                               // the directory's host path, a slash and the name as given)
  std::string host_directory;  // host path of the directory that holds the last component
  std::string dos_directory;   // DOS form of that directory, no drive, no leading backslash
  std::string last;            // the last component: its DOS name when found, else as given
  std::string last_given;      // the last component as the program gave it (empty: the
                               // path names a directory itself, as "C:\" or "C:\MAIL\")
  bool exists = false;
  bool is_directory = false;
};

// Resolves a DOS path ("C:\MAIL\X.TXT", "DATA\..\X.TXT", "D:NAMES.NMY"; "/" is a separator
// too). Every directory on the way must exist: -3 (path not found) otherwise, also for an
// unmapped drive or a ".." above the root. The last component may be missing.
int ResolvePath(const char* path, ResolvedPath* resolved);
// Tells the look-ups that this process has just created the entry at `host_path` (a new file
// or directory), so the listing they keep of its folder stays current.
void NoteEntryCreated(const std::string& host_path);

// The host entry that an absolute host path names when every component may differ in letter
// case ("/USR/BIN/TALVO" finds /usr/bin/talvo); false when there is none.
bool FindHostPathIgnoringCase(const std::string& host_path, std::string* found);

// The DOS attributes of a host entry (directory, also for a link to one; archive for a plain
// file; system for other kinds and links to them, which are never opened; read-only without
// the owner's write permission; hidden for a name with a leading full stop), or -2 when it
// does not exist.
int HostAttributes(const std::string& host_path);

// The DOS form of a resolved path: drive, colon, backslash, directories, last component.
std::string DosPathOf(const ResolvedPath& resolved);

}  // namespace platform::dos

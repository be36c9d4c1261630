/*
 * Holds the drive mapping in one process-wide table, filled on the first call of Table() and
 * refilled by ReloadDriveSettings. Load works in a fixed order: configured roots, the default for
 * C:, floppies and the temporary directory, then a letter for the program's own directory, and
 * last the current drive and directory. The public functions read or change that table, and
 * translation from host to DOS paths picks the drive with the longest matching root.
 */
#include "platform/dos/drives.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dos/errors.h"
#include "platform/dos/names.h"
#include "platform/kernel/profile.h"

namespace platform::dos {

namespace {

// The arrays are indexed by drive number, 0 for A:. An empty root means that the drive is not
// mapped; an empty current directory means its root.
struct DriveTable {
  bool loaded = false;
  std::array<std::string, kDriveCount> roots;
  std::array<std::string, kDriveCount> current_directories;
  std::array<bool, kDriveCount> configured{};  // mapped by a setting, not for the program
  int current_drive = 2;
  int floppies = 0;
  std::string temp_directory;
  bool temp_is_default = true;
};

DriveTable& Table();

// An environment variable when it is set and not empty, else the WIN.INI [drives] entry.
std::string Setting(const char* variable, const char* key) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  char buffer[512];
  GetProfileString("drives", key, "", buffer, sizeof buffer);
  return buffer;
}

// An absolute host path without "." and ".." steps or a trailing slash; empty when the path
// is not absolute.
std::string NormalHostPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  // Works on the text alone: links are not followed and the path need not exist. "/srv/a/../mail/"
  // becomes "/srv/mail"; the slash is cut because DriveOfHostPath expects roots without one.
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string DefaultDriveC() {
  std::string base;
  // A relative value is passed over, and HOME is tried next. With neither usable, C: gets no
  // default.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  std::string root = NormalHostPath(base + "/talvo/C");
  std::error_code ignored;
  // A failure here is ignored: the drive is mapped all the same, and later file calls report the
  // trouble.
  std::filesystem::create_directories(root, ignored);
  return root;
}

std::string ProgramDirectory() {
  std::error_code error;
  // Linux keeps a link to the running program here; when it cannot be read, no drive is added for
  // the program.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return NormalHostPath(program.parent_path().string());
}

// The drive whose root holds the host path, the longest root winning; -1 when none does.
int DriveOfHostPath(const DriveTable& table, const std::string& host_path, bool configured_only) {
  int best = -1;
  size_t best_length = 0;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    const std::string& root = table.roots[drive];
    if (root.empty() || (configured_only && !table.configured[drive])) continue;
    // The character after the root must be a slash: "/srv/mail" holds "/srv/mail/x" but not
    // "/srv/mailbox". The root "/" already ends in one, so it needs no such test.
    bool inside = host_path == root ||
                  (host_path.compare(0, root.size(), root) == 0 &&
                   (root == "/" || (host_path.size() > root.size() && host_path[root.size()] == '/')));
    // With equal roots the later letter wins: D: and E: both on "/srv" give E:.
    if (inside && root.size() >= best_length) {
      best = drive;
      best_length = root.size();
    }
  }
  return best;
}

// The DOS directory (no drive, no leading backslash) of a host path below a drive root.
std::string DosDirectoryBelow(const std::string& root, const std::string& host_path) {
  // The host path must lie within the root. For root "/srv/mail" and path "/srv/mail/Data/Old" the
  // rest is "/Data/Old", which gives "DATA\OLD".
  std::string rest = host_path.substr(root == "/" ? 1 : root.size());
  std::string dos;
  for (const auto& part : std::filesystem::path(rest)) {
    std::string name = part.string();
    // The leading slash of the rest comes out as a part of its own and must not become a DOS name.
    if (name.empty() || name == "/") continue;
    if (!dos.empty()) dos += '\\';
    dos += DosNameOf(name);
  }
  return dos;
}

void Load(DriveTable& table) {
  table = DriveTable{};
  // Set before the settings are read, so a call of Table() meanwhile would return this table
  // instead of loading again.
  table.loaded = true;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    const char letter = static_cast<char>('A' + drive);
    std::string variable = std::string("TALVO_DRIVE_") + letter;
    std::string key(1, letter);
    table.roots[drive] = NormalHostPath(Setting(variable.c_str(), key.c_str()));
    table.configured[drive] = !table.roots[drive].empty();
  }
  if (table.roots[2].empty()) {
    table.roots[2] = DefaultDriveC();
    // The default counts as configured, so a working directory below it can choose the starting
    // directory.
    table.configured[2] = !table.roots[2].empty();
  }
  // Text that is not a number counts as 0, and the result is held between 0 and 2.
  table.floppies = std::atoi(Setting("TALVO_FLOPPIES", "Floppies").c_str());
  if (table.floppies < 0) table.floppies = 0;
  if (table.floppies > 2) table.floppies = 2;
  table.temp_directory = Setting("TALVO_TEMP", "Temp");
  table.temp_is_default = table.temp_directory.empty();
  if (table.temp_is_default) table.temp_directory = "C:\\TEMP";

  std::string program_directory = ProgramDirectory();
  // Comes after the other mappings, so a program below any of them gets no second letter. The
  // search stops at D: and leaves A: to C: alone; with no free letter, nothing is added.
  if (!program_directory.empty() && DriveOfHostPath(table, program_directory, false) < 0) {
    for (int drive = kDriveCount - 1; drive >= 3; --drive) {
      if (table.roots[drive].empty()) {
        table.roots[drive] = program_directory;
        break;
      }
    }
  }

  std::error_code error;
  std::string working = NormalHostPath(std::filesystem::current_path(error).string());
  // Only configured drives count here, so the letter added for the program cannot become the
  // starting drive. With D: on "/srv/mail", starting in "/srv/mail/data" selects D: and the
  // directory "DATA".
  int drive = error ? -1 : DriveOfHostPath(table, working, true);
  if (drive >= 0) {
    table.current_drive = drive;
    table.current_directories[drive] = DosDirectoryBelow(table.roots[drive], working);
  }
}

DriveTable& Table() {
  static DriveTable table;
  if (!table.loaded) Load(table);
  return table;
}

bool ValidDrive(int drive) { return drive >= 0 && drive < kDriveCount; }

}  // namespace

// Refills the same object, so changes made by SelectDrive and SetCurrentDirectoryOf are lost.
void ReloadDriveSettings() { Load(Table()); }

int FloppyDriveCount() { return Table().floppies; }

std::string DriveRoot(int drive) { return ValidDrive(drive) ? Table().roots[drive] : std::string(); }

bool DriveIsPresent(int drive) {
  if (!ValidDrive(drive)) return false;
  // A reported floppy drive counts even without a root, like a drive with no disk in it.
  return !Table().roots[drive].empty() || drive < Table().floppies;
}

int RemovableMediaQuery(int drive) {
  if (!DriveIsPresent(drive)) return -DOSERR_INVALID_DRIVE;
  // Depends on the floppy count alone: a mapped A: with a count of 0 is reported as fixed.
  return drive < Table().floppies ? 0 : 1;
}

int CurrentDrive() { return Table().current_drive; }

int SelectDrive(int drive) {
  if (!DriveIsPresent(drive)) return -DOSERR_INVALID_DRIVE;
  Table().current_drive = drive;
  return 0;
}

std::string CurrentDirectoryOf(int drive) {
  return ValidDrive(drive) ? Table().current_directories[drive] : std::string();
}

// Stores the text unchecked; ChangeDirectory makes sure beforehand that the directory exists.
void SetCurrentDirectoryOf(int drive, const std::string& dos_directory) {
  if (ValidDrive(drive)) Table().current_directories[drive] = dos_directory;
}

bool HostPathToDos(const std::string& host_path, std::string* dos_path) {
  const DriveTable& table = Table();
  std::string normal = NormalHostPath(host_path);
  // All mapped drives count here, the program's own included. On failure dos_path keeps its old
  // value.
  int drive = normal.empty() ? -1 : DriveOfHostPath(table, normal, false);
  if (drive < 0) return false;
  *dos_path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + DosDirectoryBelow(table.roots[drive], normal);
  return true;
}

std::string TempDirectorySetting() { return Table().temp_directory; }
bool TempDirectoryIsDefault() { return Table().temp_is_default; }

}  // namespace platform::dos

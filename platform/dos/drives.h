// The drives A: to Z: of the DOS services, each mapped onto a host directory, with a current
// drive and a current directory per drive.
//
// Settings, read on first use and again by ReloadDriveSettings (an environment variable wins
// over the WIN.INI entry):
//   TALVO_DRIVE_D=/srv/mail    or WIN.INI [drives] D=/srv/mail: drive D: is that directory;
//                              the host path must be absolute.
//   C: defaults to $XDG_DATA_HOME/talvo/C (~/.local/share/talvo/C), created when missing.
//   TALVO_FLOPPIES=N           or [drives] Floppies=N: the floppy drives the machine reports
//                              (0 by default); they are mapped like any other drive.
// When the program's own directory lies on no mapped drive, it is mapped onto the last free
// letter from Z: down, so the program always has a DOS path of its own.
// The current drive and directory start where the host's working directory is when that lies
// on a configured drive, else at C:\.
#pragma once

#include <string>

namespace platform::dos {

constexpr int kDriveCount = 26;  // A: is 0, Z: is 25

// Reads the drive settings anew and resets the current drive and directories.
void ReloadDriveSettings();

// The number of floppy drives the machine reports (the equipment word's count).
int FloppyDriveCount();
// The host directory of a drive, or the empty text when the drive is not mapped.
std::string DriveRoot(int drive);
// A drive is present when it is mapped or is one of the reported floppy drives.
bool DriveIsPresent(int drive);
// The removable-media query: 0 removable (floppy drives), 1 fixed, -15 invalid drive.
int RemovableMediaQuery(int drive);

int CurrentDrive();
// Makes a present drive current; -15 when it is not present.
int SelectDrive(int drive);
// The current directory of a drive in DOS form without drive and leading backslash
// ("MAIL\DATA"; empty at the root).
std::string CurrentDirectoryOf(int drive);
void SetCurrentDirectoryOf(int drive, const std::string& dos_directory);

// The DOS path ("D:\MAIL\JOHNSON0") of a host path on a mapped drive; false when the host
// path lies on none.
bool HostPathToDos(const std::string& host_path, std::string* dos_path);

// The DOS directory in which temporary files are made: TALVO_TEMP or [drives] Temp, else
// C:\TEMP.
std::string TempDirectorySetting();
// True when no setting names it: the folder is then the user's own, private (mode 0700).
bool TempDirectoryIsDefault();

}  // namespace platform::dos

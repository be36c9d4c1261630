/*
 * Wraps the platform's DOS directory, drive and search calls, giving one fixed error code per kind
 * of operation whatever the underlying cause. A First function resets the stored state and then
 * calls its Next function, so both apply the same filter. File and subdirectory searches keep
 * their place in search_area, while the drive list has its own counter and can run alongside them.
 */
#include "files/dos_directories.h"

#include <cstring>
#include <string>

#include "platform/dos/directories.h"
#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"

namespace dos = platform::dos;

namespace {

// The one search area of the subdirectory and file searches.
dos::FindState search_area;
// The next drive the drive enumeration looks at.
int next_drive = 0;

// The next entry of the search area that the search wants, or false at the end.
bool NextEntry(bool directories, char* name) {
  // Copies the whole name field whatever the length of the name, so the caller's buffer must be as
  // large as that field.
  dos::FindEntry entry;
  while (dos::FindNext(&search_area, &entry) == 0) {
    const bool is_directory = (entry.attributes & dos::ATTR_DIRECTORY) != 0;
    if (directories != is_directory) continue;
    if (directories && entry.name[0] == '.') continue;
    std::memcpy(name, entry.name, sizeof entry.name);
    return true;
  }
  return false;
}

// Asking for directories does not shut out ordinary files, which is why NextEntry filters by kind.
// The entry found here is dropped and read again through that filter.
bool StartSearch(const char* pattern, WORD attributes) {
  dos::FindEntry first;
  if (dos::FindFirst(pattern, attributes, &search_area, &first) < 0) return false;
  search_area.next = 0;  // the walk below sees the first entry too
  return true;
}

bool DrivePresent(int drive) {
  const int floppies = dos::FloppyDriveCount();
  if (drive == 0) return floppies >= 1;
  if (drive == 1) return floppies >= 2;
  // Any answer other than "invalid drive" counts as present, other errors included.
  return dos::RemovableMediaQuery(drive) != -dos::DOSERR_INVALID_DRIVE;
}

void DriveText(int drive, char* text) {
  text[0] = static_cast<char>('A' + drive);
  text[1] = ':';
  text[2] = '\0';
}

}  // namespace

int DosMakeDirectory(const char* path) { return dos::MakeDirectory(path) < 0 ? DERR_MAKE_DIRECTORY : 0; }

int DosRemoveDirectory(const char* path) { return dos::RemoveDirectory(path) < 0 ? DERR_REMOVE_DIRECTORY : 0; }

int DosChangeDirectory(const char* path) { return dos::ChangeDirectory(path) < 0 ? DERR_CHANGE_DIRECTORY : 0; }

int DosGetDirectory(char* text, size_t size) {
  // Two bytes are the least that hold the backslash and the terminating zero.
  if (text == nullptr || size < 2) return DERR_GET_DIRECTORY;
  text[0] = '\\';
  if (dos::GetCurrentDirectory(dos::CurrentDrive(), text + 1, size - 1) < 0) {
    text[0] = '\0';
    return DERR_GET_DIRECTORY;
  }
  return 0;
}

void DosGetDrive(char* text) { DriveText(dos::CurrentDrive(), text); }

int DosSelectDrive(const char* text) {
  // Null and empty text both become '\0' and fail the letter test. "c:" becomes 'C' and selects
  // drive 2; whatever follows the letter is ignored.
  char letter = text == nullptr ? '\0' : text[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return DERR_BAD_DRIVE;
  return dos::SelectDrive(letter - 'A') < 0 ? DERR_BAD_DRIVE : 0;
}

int DosFirstSubdirectory(const char* pattern, char* name) {
  if (!StartSearch(pattern, dos::ATTR_DIRECTORY)) return DERR_NO_MORE_SUBDIRECTORIES;
  return DosNextSubdirectory(name);
}

int DosNextSubdirectory(char* name) { return NextEntry(true, name) ? 0 : DERR_NO_MORE_SUBDIRECTORIES; }

int DosFirstFile(const char* pattern, char* name) {
  if (!StartSearch(pattern, 0)) return DERR_NO_MORE_FILES;
  return DosNextFile(name);
}

int DosNextFile(char* name) { return NextEntry(false, name) ? 0 : DERR_NO_MORE_FILES; }

int DosFirstDrive(char* text) {
  next_drive = 0;
  return DosNextDrive(text);
}

int DosNextDrive(char* text) {
  while (next_drive < dos::kDriveCount) {
    // Counted on before the test, so an absent drive is passed over once. After the last drive,
    // further calls keep returning the end code until DosFirstDrive resets the counter.
    const int drive = next_drive++;
    if (DrivePresent(drive)) {
      DriveText(drive, text);
      return 0;
    }
  }
  return DERR_NO_MORE_DRIVES;
}

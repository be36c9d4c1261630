/*
 * Lets a dialog walk the disk through a list box. Between calls it relies on the process's current
 * drive and directory and on browser_pattern. A typed or chosen text is split into drive,
 * directory and name; a name with wildcards becomes the pattern, and the rest is tried as the new
 * current directory, with the old place put back when that fails. Such a change does not touch the
 * controls: the list and the label follow only when FillFileBrowser and ShowBrowserDirectory are
 * called again.
 */
#include "files/file_browser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/paths.h"

char browser_pattern[kBrowserPatternSize] = "*.*";

namespace {

// The directory carries no drive letter, so it has a meaning only together with the drive beside
// it.
struct Place {
  char drive[3] = "";
  char directory[kPathBufferSize] = "";
};

Place CurrentPlace() {
  Place place;
  DosGetDrive(place.drive);
  // The root stands in when the directory cannot be read, so that Restore still has a path to go
  // to.
  if (DosGetDirectory(place.directory, sizeof place.directory) < 0) std::strcpy(place.directory, "\\");
  return place;
}

// Back to a remembered place; a failure here is reported, as nothing else would tell of it.
void Restore(const Place& place) {
  // The drive goes first: the directory names no drive and so applies to whichever one is current.
  FsSelectDrive(place.drive);
  FsChangeDirectory(place.directory);
}

bool IsDriveText(const char* drive) {
  return std::strlen(drive) == 2 && drive[1] == ':' &&
         ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z'));
}

bool HasWildcard(const char* name) { return std::strpbrk(name, "?*") != nullptr; }

std::string Copy(const char* text, size_t size) {
  // Stops at `size` even when the buffer holds no NUL.
  return std::string(text, strnlen(text, size));
}

// Selects the drive (none: the current one) and makes the directory and name, taken from
// that drive's current directory when they do not begin with a backslash, current. Reports
// nothing; false when either step failed.
bool ChangeQuietly(const char* drive, const char* directory, const char* name) {
  // The drive is switched before any directory is read, so "A:" alone continues from A:'s own
  // current directory. A later failure does not switch it back here; the callers do that with the
  // place they remembered.
  if (drive[0] != '\0' && (!IsDriveText(drive) || DosSelectDrive(drive) < 0)) return false;
  std::string target;
  if (directory[0] != '\\') {
    char current[kPathBufferSize];
    if (DosGetDirectory(current, sizeof current) < 0) return false;
    target = current;
    if (target.back() != '\\') target += '\\';
  }
  target += directory;
  if (!target.empty() && target.back() != '\\') target += '\\';
  // The name is tried as the last directory step: with \MAIL current, an empty directory and the
  // name OLD give \MAIL\OLD.
  target += name;
  char resolved[kPathBufferSize];
  // The length is tested before the parent steps are removed, so 72 characters or more are refused
  // even if ".." steps would shorten them.
  if (target.size() >= sizeof resolved) return false;
  ResolveParentSteps(target.c_str(), resolved, sizeof resolved);
  return DosChangeDirectory(resolved) == 0;
}

// A drive entry "[-A-]" gives "A:", another bracketed entry loses its brackets.
std::string EntryText(const std::string& line) {
  // "[OLD]" has five characters too, so the dashes decide; it falls through to the next test and
  // gives OLD.
  if (line.size() == 5 && line[0] == '[' && line[1] == '-' && line[3] == '-' && line[4] == ']') {
    return std::string(1, line[2]) + ":";
  }
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return line.substr(1, line.size() - 2);
  return line;
}

}  // namespace

void ResolveParentSteps(const char* path, char* output, size_t size) {
  std::vector<std::string> names;
  std::string name;
  const std::string text = path;
  // The index runs one past the end so that a last name with no backslash after it is handled as
  // well. Empty names, from a leading, trailing or doubled backslash, are skipped.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();  // above the root is the root
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  std::string result;
  for (const std::string& each : names) result += "\\" + each;
  if (result.empty()) result = "\\";
  std::snprintf(output, size, "%s", result.c_str());
}

void ShortenPath(const char* path, int width, char* output, size_t size) {
  const std::string text = path;
  // Nothing can be dropped from "C:\", and a text as short as "C:" would make substr(3) below
  // throw.
  if (text.size() <= 3) {
    std::snprintf(output, size, "%s", text.c_str());
    return;
  }
  std::string shown = text.substr(0, 3);
  int room = width;
  if (static_cast<int>(text.size()) > room) {
    shown += "...\\";
    room -= 4;
  }
  std::string rest = text.substr(3);
  // For the 18 characters of C:\MAIL\LETTER.TXT at width 17, room is 13. Dropping MAIL takes
  // length to 14, still too much, but no backslash is left, so the loop ends with
  // C:\...\LETTER.TXT.
  int length = static_cast<int>(text.size());
  // Leading names go, each with its backslash, until what is left (backslashes of dropped
  // names not counted) fits; the last name always stays.
  for (size_t slash = rest.find('\\'); length > room && slash != std::string::npos; slash = rest.find('\\')) {
    length -= static_cast<int>(slash);
    rest.erase(0, slash + 1);
  }
  shown += rest;
  std::snprintf(output, size, "%s", shown.c_str());
}

void FillFileBrowser(HWND dialog, int list) {
  HWND control = GetDlgItem(dialog, list);
  // Drawing is off while the list is rebuilt, so that it does not repaint for each entry; it has
  // to be switched on again below.
  SendMessage(control, WM_SETREDRAW, FALSE, 0);
  SendMessage(control, LB_RESETCONTENT, 0, 0);
  const auto add = [control](const std::string& line) {
    SendMessage(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  };
  char directory[kPathBufferSize];
  if (DosGetDirectory(directory, sizeof directory) == 0 && std::strcmp(directory, "\\") != 0) add("[..]");
  char text[kNameTextSize];
  for (int found = FsFirstDrive(text); found >= 0; found = FsNextDrive(text)) {
    add(std::string("[-") + text[0] + "-]");
  }
  for (int found = FsFirstSubdirectory("*.*", text); found >= 0; found = FsNextSubdirectory(text)) {
    add("[" + Copy(text, sizeof text) + "]");
  }
  for (int found = FsFirstFile(browser_pattern, text); found >= 0; found = FsNextFile(text)) {
    add(Copy(text, sizeof text));
  }
  SendMessage(control, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(control, nullptr, TRUE);
  UpdateWindow(control);
}

void ShowBrowserDirectory(HWND dialog, int label, int width) {
  const Place place = CurrentPlace();
  std::string path = std::string(place.drive) + place.directory;
  // The root already ends in a backslash; C:\MAIL needs one before the pattern.
  if (path.back() != '\\') path += '\\';
  path += Copy(browser_pattern, sizeof browser_pattern);
  char shown[kPathBufferSize + 8];
  ShortenPath(path.c_str(), width, shown, sizeof shown);
  SetDlgItemText(dialog, label, shown);
}

void BrowserSelection(HWND dialog, int list, int field) {
  HWND control = GetDlgItem(dialog, list);
  const int current = static_cast<int>(SendMessage(control, LB_GETCURSEL, 0, 0));
  std::string entry;
  const int length = current < 0 ? -1 : static_cast<int>(SendMessage(control, LB_GETTEXTLEN, current, 0));
  if (length >= 0) {
    // LB_GETTEXTLEN does not count the NUL that LB_GETTEXT writes, hence the extra byte, cut off
    // again afterwards.
    std::string line(static_cast<size_t>(length) + 1, '\0');
    SendMessage(control, LB_GETTEXT, current, reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(length));
    entry = EntryText(line);
  }
  SetDlgItemText(dialog, field, entry.c_str());
}

int MakeFullPath(char* text) {
  char drive[kDriveTextSize], directory[kDirectoryTextSize], name[kNameTextSize];
  SplitPath(text, drive, directory, name);
  if (drive[0] == '\0') DosGetDrive(drive);
  int result = 0;
  std::string full_directory = directory;
  if (directory[0] != '\\') {
    char current[kPathBufferSize];
    result = GetDriveDirectory(drive, current, sizeof current);
    if (result < 0) return result;
    full_directory = current;
    // When the text names no directory, no backslash is added: for letter.txt the directory stays
    // \MAIL and MakePath joins the name to it.
    if (full_directory.back() != '\\' && directory[0] != '\0') full_directory += '\\';
    full_directory += directory;
  }
  char made[kPathBufferSize];
  // The path is built in a buffer of its own, so the caller's text is still whole on each failure
  // return.
  if (full_directory.size() >= kDirectoryTextSize || MakePath(made, drive, full_directory.c_str(), name) < 0) {
    return FERR_PATH_NOT_FOUND;
  }
  std::memcpy(text, made, std::strlen(made) + 1);
  return result;
}

int ChangeToEntry(const char* text) {
  const Place remembered = CurrentPlace();
  char drive[kDriveTextSize], directory[kDirectoryTextSize], name[kNameTextSize];
  SplitPath(text, drive, directory, name);
  if (HasWildcard(name)) {
    // Tested before anything changes: 13 characters would leave no room for the NUL.
    if (std::strlen(name) >= static_cast<size_t>(kBrowserPatternSize)) return BROWSER_PATTERN_TOO_LONG;
    // The pattern is taken over before the directory is tried and stays even when that fails.
    std::memcpy(browser_pattern, name, std::strlen(name) + 1);
    // With the name emptied, a bare *.PCX leads ChangeQuietly to the directory that is already
    // current, so it counts as a success.
    name[0] = '\0';
  }
  if (ChangeQuietly(drive, directory, name)) return 0;
  Restore(remembered);
  return BROWSER_NOT_A_PLACE;
}

// Wildcards have no special meaning here, unlike in ChangeToEntry: the name is tried as a
// directory just as it stands, and browser_pattern is not touched.
int ChangeToDirectory(const char* path) {
  const Place remembered = CurrentPlace();
  char drive[kDriveTextSize], directory[kDirectoryTextSize], name[kNameTextSize];
  SplitPath(path, drive, directory, name);
  if (ChangeQuietly(drive, directory, name)) return 0;
  Restore(remembered);
  return -1;
}

// The file browser of the dialogs that pick a file by walking the disk: a list of the parent
// directory, the drives, the subdirectories and the files matching a pattern, a label with
// the current directory, and the rule that turns a typed or chosen entry into a change of
// directory, drive or pattern. It works by changing the process's current drive and
// directory; the pattern is browser_pattern, set by the dialog that uses the browser.
#pragma once

#include <cstddef>

#include "files/dos_files.h"
#include "platform/user/user.h"

// The pattern holds at most 12 characters and its NUL.
constexpr int kBrowserPatternSize = 13;
extern char browser_pattern[kBrowserPatternSize];

// ChangeToEntry: the text names none of directory, drive, pattern (so it may be a file).
constexpr int BROWSER_NOT_A_PLACE = -1270;
// ChangeToEntry: a pattern longer than 12 characters; nothing changed, the pattern stays.
constexpr int BROWSER_PATTERN_TOO_LONG = -1271;

// Empties the list and fills it: "[..]" unless at the root, "[-X-]" for every present drive,
// "[NAME]" for every subdirectory, then the files that match the pattern.
void FillFileBrowser(HWND dialog, int list);
// Sets the label to the current drive and directory, a backslash and the pattern, in the
// display form for `width` characters.
void ShowBrowserDirectory(HWND dialog, int label, int width);
// Puts the list's selected entry into the field: "[-A-]" as "A:", another bracketed entry
// without its brackets, a file name as it is; the empty text when nothing is selected.
void BrowserSelection(HWND dialog, int list, int field);
// Completes the text (kPathBufferSize bytes) in place to drive:\directory\name, upper case.
// The result of reading the drive's directory (0 when none had to be read); -1270, the text
// unchanged, when the whole path would not fit.
int MakeFullPath(char* text);
// 0 when the text named a directory, drive or pattern and the current drive and directory
// now follow it; BROWSER_NOT_A_PLACE with the previous drive and directory back; or
// BROWSER_PATTERN_TOO_LONG.
int ChangeToEntry(const char* text);
// Makes the path's drive and directory current; -1 with the previous ones back on failure.
int ChangeToDirectory(const char* path);
// The display form of the path for `width` characters, into `output` of `size` bytes.
void ShortenPath(const char* path, int width, char* output, size_t size);
// Removes every "\..\" step of a directory path with the name before it; a step above the
// root stays at the root. `\A\B\..\C` gives `\A\C`.
void ResolveParentSteps(const char* path, char* output, size_t size);

// Editor text files: the text of an edit control (the message editor's, the viewer's) saved to
// a plain text file, word-wrapped if asked, as a new file, over an old one or appended to it;
// and a text file loaded into an edit control. A saved text is CR LF, the text, CR LF.
#pragma once

#include "files/dos_files.h"
#include "platform/user/user.h"

constexpr int IDC_SAVE_NAME = 3400;       // EDITSAVE: the file name, at most 72 characters
constexpr int IDC_SAVE_WRAP = 3410;       // EDITSAVE: "&Word wrap"
constexpr int IDC_SAVE_TITLE = 105;       // EDITSAVE: "Save Editor Text"
constexpr int IDC_EXISTS_APPEND = 4300;   // TRYCREATE: "&Append"
constexpr int IDC_EXISTS_OVERWRITE = 4310;  // TRYCREATE: "O&verwrite", marked at start
constexpr int IDC_LOAD_NAME = 2300;       // OPENMACRO: the file name, at most 71 characters
constexpr int IDC_LOAD_LIST = 2310;       // OPENMACRO: the file browser
constexpr int IDC_LOAD_DIRECTORY = 2320;  // OPENMACRO: where the browser is, 25 characters

constexpr int kSaveNameLimit = 72;
constexpr int kLoadNameLimit = 71;
constexpr int kWrapWidth = 75;  // lines of at most 76 characters
// The longest text the editor sends; a longer file is not loaded.
constexpr long kLongestEditText = 24999;
// A file too long for the editor (the name follows).
constexpr int ETF_FILE_TOO_LONG = -12019;

// Asks for a file name (EDITSAVE) and writes the control's text to it. 0 when written, 1 when
// the user cancelled, else the reported code; a failed write leaves the file as it was.
int SaveEditText(HWND owner, HWND edit);
// Asks for a file (OPENMACRO) and replaces the control's text with the file's content (bare
// LF line ends become CR LF). 0 when loaded, 1 when cancelled, else the reported code; the
// control's text is then unchanged.
int LoadEditText(HWND owner, HWND edit);

// Where and how a text is written: the whole file replaced (a new file, or Overwrite), or
// appended through a handle open with all sharing denied, at the file's end.
struct WriteTarget {
  char path[kPathBufferSize];
  int append_handle;  // -1 when the text replaces the file
};
// Prepares writing `path`: a missing file is to be created; an existing one asks (TRYCREATE)
// whether to overwrite or append. 0 with the target, -1 when the user cancels, or the
// reported file error.
int OpenForWriting(HWND owner, const char* path, WriteTarget* target);
// Writes CR LF, the text, CR LF to the target and closes it: a replacement goes to a new file
// beside the old one, renamed over it after the last byte; an append that fails is cut back
// to the old length. 0, or the reported error.
int WriteToTarget(WriteTarget* target, const char* text);

// Breaks the NUL-terminated text of `*block` so that no line holds more than `width` + 1
// characters: at the line's last blank (which becomes CR LF) or, without one, before the
// character that does not fit. The control's own CR LF stay. The text moves to a new block
// (the old one is freed). 0, or -500 with the block unchanged.
int WrapText(HGLOBAL* block, int width);

// The procedure of the dialogs that pick a file to open with the file browser: a name field,
// a directory label and the browser list. The dialog starts in the start-up directory with
// its pattern; a list selection is copied into the field (a double click acts as Open); Open
// with a directory, drive or pattern moves the browser and keeps the dialog, with any other
// text it is handed to the dialog's own `take_file`. Every end makes the program directory
// current again.
#pragma once

#include "platform/user/user.h"

struct FileOpenDialog {
  int name_field;
  int list;
  int directory_label;
  const char* pattern;  // the browser's pattern on opening
  int name_limit;       // characters the field accepts
  int label_width;      // characters of the directory label
  // After each refresh the field shows the pattern and a move gives the list the focus on
  // its first entry; otherwise a move empties the field.
  bool shows_pattern;
  // The typed text, not a place: true ends the dialog with IDOK; false keeps it, whatever
  // went wrong shown by the dialog itself.
  bool (*take_file)(HWND dialog, const char* text);
};

// Runs one message of a dialog of this kind; FALSE for the messages it leaves alone.
BOOL FileOpenProcedure(const FileOpenDialog& kind, HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Refills the list and the label (and the field, for a dialog that shows its pattern).
void RefreshFileOpenDialog(const FileOpenDialog& kind, HWND dialog);
// Shows the browser's new place after a move.
void ShowFileOpenMove(const FileOpenDialog& kind, HWND dialog);

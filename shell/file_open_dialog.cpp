/*
 * Runs the file-picking dialogs from a FileOpenDialog description. FileOpenProcedure sends both
 * Open and a double click through OpenTypedEntry, where the result of ChangeToEntry decides
 * whether the browser moves, a warning appears or take_file gets the text. The pattern and the
 * current directory are shared by the whole program, not kept per dialog.
 */
#include "shell/file_open_dialog.h"

#include <algorithm>
#include <cstdio>

#include "files/file_browser.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

constexpr int kComposedWarning = -11010;
constexpr int kLongestName = 127;

// Both OK and Cancel end here, so neither can leave the browsed directory current.
void EndOpen(HWND dialog, int result) {
  ChangeToDirectory(program_dir);
  EndDialog(dialog, result);
}

void OpenTypedEntry(const FileOpenDialog& kind, HWND dialog) {
  char text[kLongestName + 1] = "";
  // The count includes the closing null, hence the + 1: a limit of 12 asks for 13 bytes. A limit
  // above 127 is held to the size of the buffer.
  GetDlgItemText(dialog, kind.name_field, text, std::min(kind.name_limit + 1, static_cast<int>(sizeof text)));
  const int changed = ChangeToEntry(text);
  if (changed == BROWSER_PATTERN_TOO_LONG) {
    // The box of this code takes its text from message_buffer, so the buffer is filled before the
    // report.
    std::snprintf(message_buffer, sizeof message_buffer, "A file pattern has at most 12 characters.");
    ReportError(dialog, kComposedWarning);
    return;
  }
  if (changed == 0) {
    ShowFileOpenMove(kind, dialog);
    return;
  }
  if (kind.take_file(dialog, text)) EndOpen(dialog, IDOK);
}

}  // namespace

void RefreshFileOpenDialog(const FileOpenDialog& kind, HWND dialog) {
  FillFileBrowser(dialog, kind.list);
  ShowBrowserDirectory(dialog, kind.directory_label, kind.label_width);
  if (kind.shows_pattern) SetDlgItemText(dialog, kind.name_field, browser_pattern);
}

void ShowFileOpenMove(const FileOpenDialog& kind, HWND dialog) {
  if (!kind.shows_pattern) SetDlgItemText(dialog, kind.name_field, "");
  RefreshFileOpenDialog(kind, dialog);
  if (kind.shows_pattern) {
    SetFocus(GetDlgItem(dialog, kind.list));
    DlgSetCurrentLine(dialog, kind.list, 0);
  }
}

BOOL FileOpenProcedure(const FileOpenDialog& kind, HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      ChangeToDirectory(start_dir);
      // Set before the refresh, which may copy browser_pattern into the name field.
      std::snprintf(browser_pattern, sizeof browser_pattern, "%s", kind.pattern);
      DlgLimitFieldText(dialog, kind.name_field, kind.name_limit);
      RefreshFileOpenDialog(kind, dialog);
      return TRUE;
    case WM_COMMAND: {
      const WORD notification = HIWORD(static_cast<uint32_t>(lparam));
      if (static_cast<int>(wparam) == kind.list && (notification == LBN_SELCHANGE || notification == LBN_DBLCLK)) {
        // Copies the selection into the field first, because OpenTypedEntry reads the field and
        // not the list.
        BrowserSelection(dialog, kind.list, kind.name_field);
        if (notification == LBN_DBLCLK) OpenTypedEntry(kind, dialog);
        return TRUE;
      }
      if (wparam == IDOK) {
        OpenTypedEntry(kind, dialog);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        EndOpen(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

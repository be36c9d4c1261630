#include "mailboxui/open_mailbox_dialog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "files/dos_directories.h"
#include "mailbox/mailbox_store.h"
#include "mailboxui/mailbox_list.h"
#include "names/name_table.h"
#include "platform/kernel/text.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"

namespace {

constexpr int kUnknownMailbox = -10002;

// Every directory of the mailbox path that holds a mailbox gives its owner, in directory order;
// with PROTECTED on only the owners in the logins list are offered.
void OfferMailboxes(HWND dialog) {
  char pattern[kPathBufferSize + 4];
  std::snprintf(pattern, sizeof pattern, "%s*.*", mailbox_directory);
  char directory[16];
  for (int found = DosFirstSubdirectory(pattern, directory); found == 0; found = DosNextSubdirectory(directory)) {
    char owner[kMailNameSize] = "";
    if (ProbeDirectoryForMailbox(mailbox_directory, directory, owner) != 1) continue;
    if (protected_mailboxes && !NameExists(owner, Logins)) continue;
    DlgAddLine(dialog, IDC_MAILBOX_LIST, owner);
  }
}

// The offered name that the typed text chooses: with PROTECTED on only an equal name, else the
// first that begins with it. Negative when none does.
int ChosenLine(HWND dialog, const char* typed) {
  if (!protected_mailboxes) return DlgFindLine(dialog, IDC_MAILBOX_LIST, typed);
  const int count = DlgCountLines(dialog, IDC_MAILBOX_LIST);
  char name[kMailNameSize + 1];
  for (int line = 0; line < count; ++line) {
    if (DlgLineText(dialog, IDC_MAILBOX_LIST, line, name, sizeof name) < 0) continue;
    if (std::strcmp(name, typed) == 0) {
      DlgSetCurrentLine(dialog, IDC_MAILBOX_LIST, line);
      return line;
    }
  }
  return -1;
}

void OpenTyped(HWND dialog) {
  char typed[kFieldTextLimit + 1] = "";
  DlgGetFieldText(dialog, IDC_MAILBOX_NAME, typed);
  AnsiUpper(typed);
  // A name longer than a mail name is never cut into another owner's name, and an empty one
  // would leave no mailbox to show.
  if (typed[0] == '\0' || std::strlen(typed) >= kMailNameSize || ChosenLine(dialog, typed) < 0) {
    ReportError(dialog, kUnknownMailbox, typed);
    return;
  }
  std::memcpy(current_mailbox_name, typed, std::strlen(typed) + 1);
  FillMailboxList();
  ShowMailboxList();
  RefreshMailboxMenu();
  EndDialog(dialog, IDOK);
}

void CopySelection(HWND dialog) {
  const int line = DlgCurrentLine(dialog, IDC_MAILBOX_LIST);
  if (line < 0) return;
  char name[kMailNameSize + 1] = "";
  if (DlgLineText(dialog, IDC_MAILBOX_LIST, line, name, sizeof name) >= 0) {
    DlgSetFieldText(dialog, IDC_MAILBOX_NAME, name);
  }
}

}  // namespace

BOOL DLGOPENMBX(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      OfferMailboxes(dialog);
      return TRUE;
    case WM_COMMAND: {
      const WORD notification = HIWORD(static_cast<uint32_t>(lparam));
      if (wparam == IDC_MAILBOX_LIST && (notification == LBN_SELCHANGE || notification == LBN_DBLCLK)) {
        CopySelection(dialog);
        if (notification == LBN_DBLCLK) OpenTyped(dialog);
        return TRUE;
      }
      if (wparam == IDOK) {
        OpenTyped(dialog);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

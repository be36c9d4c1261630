// Saving an edit control's text: EDITSAVE asks for the name and word wrap, TRYCREATE for what
// to do with a file that exists, and the text goes out whole or not at all.
#include <cstdio>
#include <cstring>

#include "edittext/edit_text_files.h"
#include "files/file_services.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

namespace {

// Reported through ReportError and also handed back as the result, so callers need only test for a
// negative value.
constexpr int kNoMemory = -500;
// Means that nothing was chosen: DLGTRYCREATE ends with it on Cancel, and SaveEditText turns it
// into 1 so that it isn't taken for an error.
constexpr int kCancelled = -1;
constexpr WORD kWriteDenyAll = 0x12;  // read and write, nobody else may open it

// Filled in by DLGEDITSAVE for SaveEditText. An empty name stands for a cancelled dialog.
struct SaveChoice {
  char name[kSaveNameLimit + 5];  // room for ".TXT"
  bool wrap;
};

// The name as typed, without surrounding blanks, ".TXT" added when it has no full stop.
void TakeName(HWND dialog, SaveChoice* choice) {
  char typed[kSaveNameLimit + 1] = "";
  GetDlgItemText(dialog, IDC_SAVE_NAME, typed, sizeof typed);
  const char* start = typed + std::strspn(typed, " ");
  size_t length = std::strlen(start);
  while (length > 0 && start[length - 1] == ' ') --length;
  // The precision stops the copy before the trailing blanks. " notes " leaves start at "notes "
  // with length 5 and gives "notes.TXT", while "a.b" stays as it is. A name of blanks only stays
  // empty, without ".TXT", and so counts as cancelled.
  std::snprintf(choice->name, sizeof choice->name, "%.*s%s", static_cast<int>(length), start,
                length > 0 && std::memchr(start, '.', length) == nullptr ? ".TXT" : "");
  choice->wrap = DlgIsBoxChecked(dialog, IDC_SAVE_WRAP) == 1;
}

BOOL DLGEDITSAVE(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is stored by WM_INITDIALOG below, so it must not be used before that message has
  // been handled.
  auto* choice = reinterpret_cast<SaveChoice*>(GetWindowLong(dialog, DWL_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLong(dialog, DWL_USER, lparam);
      DlgLimitFieldText(dialog, IDC_SAVE_NAME, kSaveNameLimit);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        TakeName(dialog, choice);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        choice->name[0] = '\0';
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Ends with the ID of the chosen radio button, or with kCancelled. Overwriting is preselected and
// is also the answer whenever the append button is not ticked.
BOOL DLGTRYCREATE(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      DlgCheckRadio(dialog, IDC_EXISTS_APPEND, IDC_EXISTS_OVERWRITE, IDC_EXISTS_OVERWRITE);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) {
        EndDialog(dialog, DlgIsBoxChecked(dialog, IDC_EXISTS_APPEND) == 1 ? IDC_EXISTS_APPEND : IDC_EXISTS_OVERWRITE);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        EndDialog(dialog, kCancelled);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The file's new content: CR LF, the text, CR LF. 0, or -500 (reported).
int ReplaceWithText(const char* path, const char* text) {
  // The block holds the text and two line ends but no terminating zero, since the size is passed
  // on explicitly: "abc" makes 3 + 4 = 7 bytes.
  const size_t length = std::strlen(text);
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length + 4));
  auto* bytes = block != 0 ? static_cast<char*>(LockBlock(block)) : nullptr;
  if (bytes == nullptr) {
    FreeBlock(&block);
    return ReportError(0, kNoMemory);
  }
  std::memcpy(bytes, "\r\n", 2);
  std::memcpy(bytes + 2, text, length);
  std::memcpy(bytes + 2 + length, "\r\n", 2);
  // The whole content goes over in one call, so the block must stay locked until it returns.
  const int result = FsReplaceFile(path, bytes, static_cast<DWORD>(length + 4));
  UnlockBlock(block);
  FreeBlock(&block);
  return result < 0 ? result : 0;
}

}  // namespace

// Settles how the file will be written without changing it yet. A new file and one to be
// overwritten both return 0 with append_handle at -1, which makes WriteToTarget replace the whole
// file; only appending opens it here. The caller then owns that handle until it calls
// WriteToTarget.
int OpenForWriting(HWND owner, const char* path, WriteTarget* target) {
  std::snprintf(target->path, sizeof target->path, "%s", path);
  target->append_handle = -1;
  // A pattern names no one file to write.
  if (std::strpbrk(path, "*?") != nullptr) return ReportError(owner, FERR_GENERAL, path);
  if (FileExists(path) != 1) return 0;
  const int chosen = DialogBox(instance, "TRYCREATE", owner, DLGTRYCREATE);
  if (chosen == IDC_EXISTS_OVERWRITE) return 0;
  // DialogBox also returns -1 when the dialog can't be created, so that case ends as a cancel too.
  if (chosen != IDC_EXISTS_APPEND) return kCancelled;
  const int handle = FsOpen(path, kWriteDenyAll);
  if (handle < 0) return handle;
  // Leaves the position at the end of the file, where WriteToTarget starts writing.
  const LONG end = FsSeek(handle, 0, 2);
  if (end < 0) {
    FsClose(handle);
    return static_cast<int>(end);
  }
  target->append_handle = handle;
  return 0;
}

// Uses up the target: the append handle is taken out at once and closed before returning, whether
// or not the writing worked. Call it once for each successful OpenForWriting.
int WriteToTarget(WriteTarget* target, const char* text) {
  const int handle = target->append_handle;
  target->append_handle = -1;
  if (handle < 0) return ReplaceWithText(target->path, text);
  // Moving by 0 from the current position only reads it. OpenForWriting left it at the end, so
  // this is the length to go back to if a write fails.
  const LONG old_length = DosSeek(handle, 0, 1);
  int result = FsWriteLine(handle, "");
  if (result >= 0) result = FsWriteLine(handle, text);
  // A text cut short is taken back: the file stays as it was before the append.
  if (result < 0 && old_length >= 0) DosSetLength(handle, old_length);
  const int closed = FsClose(handle);
  // A failed close counts only when the writes worked; otherwise the earlier error is the one
  // returned.
  if (result >= 0 && closed < 0) result = closed;
  return result < 0 ? result : 0;
}

// Returns 0 when saved, 1 when the user cancelled or gave no name, and a negative code on failure.
// The file question comes before the text is fetched, but nothing is written until the text is
// complete and wrapped.
int SaveEditText(HWND owner, HWND edit) {
  SaveChoice choice{};
  DialogBoxParam(instance, "EDITSAVE", owner, DLGEDITSAVE, reinterpret_cast<LPARAM>(&choice));
  if (choice.name[0] == '\0') return 1;
  // Checked before OpenForWriting copies the name with snprintf, which would shorten an overlong
  // name without reporting it.
  if (std::strlen(choice.name) >= kPathBufferSize) return ReportError(owner, FERR_PATH_NOT_FOUND, choice.name);
  WriteTarget target{};
  const int opened = OpenForWriting(owner, choice.name, &target);
  if (opened == kCancelled) return 1;
  if (opened < 0) return opened;

  const int length = GetWindowTextLength(edit);
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length) + 2);
  auto* text = block != 0 ? static_cast<char*>(LockBlock(block)) : nullptr;
  int result = 0;
  if (text == nullptr) {
    result = ReportError(owner, kNoMemory);
  } else {
    GetWindowText(edit, text, length + 1);
    UnlockBlock(block);
    // WrapText puts a new block in place of the old one and frees the old, so it takes the address
    // and the text pointer is no longer valid afterwards. On failure the old block stays and is
    // freed below.
    if (choice.wrap && WrapText(&block, kWrapWidth) < 0) result = ReportError(owner, kNoMemory);
  }
  if (result < 0) {
    // WriteToTarget won't run on this path, so an append handle has to be closed here.
    if (target.append_handle >= 0) FsClose(target.append_handle);
    FreeBlock(&block);
    return result;
  }
  result = WriteToTarget(&target, static_cast<const char*>(LockBlock(block)));
  UnlockBlock(block);
  FreeBlock(&block);
  return result;
}

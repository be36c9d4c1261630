// Loading a text file into an edit control: OPENMACRO picks the file with the file browser,
// then the file's text replaces the control's, with Linux line ends made CR LF.
#include <cstdio>
#include <cstring>

#include "edittext/edit_text_files.h"
#include "files/file_browser.h"
#include "files/file_services.h"
#include "shell/block_memory.h"
#include "shell/dialog_helpers.h"
#include "shell/errors.h"
#include "shell/file_open_dialog.h"
#include "shell/shell_state.h"

namespace {

constexpr int kNoMemory = -500;
constexpr WORD kReadDenyWriters = 0x20;
constexpr int kDirectoryWidth = 25;

bool TakeTypedFile(HWND dialog, const char* text);

constexpr FileOpenDialog kLoadDialog = {IDC_LOAD_NAME, IDC_LOAD_LIST, IDC_LOAD_DIRECTORY, "*.TXT",
                                        kLoadNameLimit, kDirectoryWidth, true, TakeTypedFile};

// A blank field only refreshes the browser; a file name, made a full path, ends the dialog.
bool TakeTypedFile(HWND dialog, const char* text) {
  if (text[std::strspn(text, " ")] == '\0') {
    ShowFileOpenMove(kLoadDialog, dialog);
    return false;
  }
  auto* chosen = reinterpret_cast<char*>(GetWindowLong(dialog, DWL_USER));
  std::snprintf(chosen, kPathBufferSize, "%s", text);
  if (const int made = MakeFullPath(chosen); made == FERR_PATH_NOT_FOUND) {
    ReportError(dialog, made, text);
    return false;
  }
  return true;
}

BOOL DLGEDITLOAD(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) SetWindowLong(dialog, DWL_USER, lparam);
  return FileOpenProcedure(kLoadDialog, dialog, message, wparam, lparam);
}

// The bytes with every LF that follows no CR made CR LF, into a new block with a NUL after
// them; 0 when memory is short.
HGLOBAL WithCrLf(const char* bytes, DWORD size) {
  DWORD bare = 0;
  for (DWORD i = 0; i < size; ++i) bare += bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
  HGLOBAL block = AllocBlock(size + bare + 1);
  auto* out = block != 0 ? static_cast<char*>(LockBlock(block)) : nullptr;
  if (out == nullptr) {
    FreeBlock(&block);
    return 0;
  }
  DWORD put = 0;
  for (DWORD i = 0; i < size; ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out[put++] = '\r';
    out[put++] = bytes[i];
  }
  UnlockBlock(block);
  return block;
}

// Reads the whole file (`size` bytes) into the control. 0, or the reported code.
int LoadInto(HWND owner, HWND edit, int handle, const char* path, LONG size) {
  if (size > kLongestEditText) return ReportError(owner, ETF_FILE_TOO_LONG, path);
  HGLOBAL raw = AllocBlock(static_cast<DWORD>(size) + 1);
  auto* bytes = raw != 0 ? static_cast<char*>(LockBlock(raw)) : nullptr;
  if (bytes == nullptr) {
    FreeBlock(&raw);
    return ReportError(owner, kNoMemory);
  }
  DWORD got = 0;
  int read = 1;
  while (got < static_cast<DWORD>(size) && (read = FsRead(handle, bytes + got, static_cast<UINT>(size - got))) > 0) {
    got += static_cast<DWORD>(read);
  }
  if (read < 0) {
    UnlockBlock(raw);
    FreeBlock(&raw);
    return read;
  }
  HGLOBAL text = WithCrLf(bytes, got);
  UnlockBlock(raw);
  FreeBlock(&raw);
  if (text == 0) return ReportError(owner, kNoMemory);
  const auto* shown = static_cast<const char*>(LockBlock(text));
  int result = 0;
  if (std::strlen(shown) > static_cast<size_t>(kLongestEditText)) {
    result = ReportError(owner, ETF_FILE_TOO_LONG, path);
  } else {
    SetWindowText(edit, shown);
  }
  UnlockBlock(text);
  FreeBlock(&text);
  return result;
}

}  // namespace

int LoadEditText(HWND owner, HWND edit) {
  char path[kPathBufferSize] = "";
  if (DialogBoxParam(instance, "OPENMACRO", owner, DLGEDITLOAD, reinterpret_cast<LPARAM>(path)) != IDOK) return 1;
  const int handle = FsOpen(path, kReadDenyWriters);
  if (handle < 0) return handle;
  const LONG size = FileSize(handle);
  const int result = size < 0 ? static_cast<int>(size) : LoadInto(owner, edit, handle, path, size);
  FsClose(handle);
  return result;
}

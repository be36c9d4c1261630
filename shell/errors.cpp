/*
 * Turns an error code into a message box. ShowErrorBox looks the code up in the table and passes
 * its caption, flags and text to ShowBox, which maps the flags to a MessageBox style and the
 * pressed button to 1, 2 or 0. InstallShellDialogs puts ShowErrorBox behind ReportError, and
 * FileErrorHandler uses that route with a file name as the extra text.
 */
#include "shell/errors.h"

#include <cstring>
#include <string>

#include "files/file_errors.h"
#include "platform/user/user.h"
#include "shell/error_table.h"
#include "shell/shell_state.h"

#include "shell/prompt.h"

WORD box_owner_count = 0;

namespace {

constexpr size_t kLongestBoxText = 119;

}  // namespace

int ShowBox(HWND owner, WORD flags, const char* caption, const char* message, const char* extra) {
  // While the hold count is above 0 an ownerless box goes to the main window, otherwise to the
  // window with the focus.
  if (owner == 0 && (flags & BOXF_SYSTEM) == 0) owner = box_owner_count > 0 ? main_window : GetFocus();

  std::string text = message ? message : "";
  if ((flags & BOXF_APPEND) != 0 && extra != nullptr) text += std::string(" ") + extra;
  // Cut after the extra text is joined, so the limit holds for the whole text.
  if (text.size() > kLongestBoxText) text.resize(kLongestBoxText);

  UINT style = (flags & BOXF_SYSTEM) ? MB_SYSTEMMODAL : MB_APPLMODAL;
  if (flags & BOXF_YESNO) {
    style |= MB_YESNO | MB_ICONQUESTION;
  } else {
    style |= MB_OK;
    if (flags & BOXF_EXCLAIM) style |= MB_ICONEXCLAMATION;
  }

  // A parent disabled by a modeless dialog must be able to own the box.
  if (owner != 0) EnableWindow(owner, TRUE);
  switch (MessageBox(owner, text.c_str(), caption, style)) {
    case IDYES:
      return 1;
    case IDNO:
      return 2;
    default:
      return 0;
  }
}

int ShowErrorBox(HWND owner, int code, const char* extra) {
  const ErrorEntry* entry = FindErrorEntry(code);
  if (entry == nullptr) return 0;
  const char* message = entry->message ? entry->message : message_buffer;
  return ShowBox(owner, entry->flags, entry->caption, message, extra);
}

void InstallShellDialogs() {
  InstallErrorReporter(ShowErrorBox);
  InstallTextPrompter(PromptDialog);
}

void HoldBoxOwner() { ++box_owner_count; }

void ReleaseBoxOwner() {
  // At 0 the count stays put, because an unsigned WORD would wrap to 65535.
  if (box_owner_count > 0) --box_owner_count;
}

int FileErrorHandler(int code, WORD key) {
  char name[74];
  LookUpFileName(key, name, sizeof name);
  return ReportError(0, code, name);
}

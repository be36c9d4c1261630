// The editor's "Edit with external editor...": the text goes to a private temporary file, the
// user's own editor ($VISUAL, else $EDITOR, else vi) works on it with the terminal, and the
// edited text comes back with CR LF line ends.
#pragma once

#include "platform/user/user.h"

constexpr UINT IDM_EDIT_EXTERNAL = 4060;
constexpr int kExternalEditorFailed = -12018;  // the text stays as it was

// Edits the text of the dialog's control `id` with the external editor. 0, or the code that
// was reported; the temporary file and its folder are removed on every path.
int EditExternally(HWND dialog, int id);

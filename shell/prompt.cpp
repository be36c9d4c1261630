/*
 * Runs the modal text prompt. PromptDialog copies the question, the initial answer and the options
 * into file-level buffers, DLGGETSTR fills the controls from them and stores the result there, and
 * PromptDialog copies it back to the caller. Because the buffers are shared, one prompt must end
 * before the next begins.
 */
#include "shell/prompt.h"

#include <cstring>

#include "platform/user/user.h"
#include "shell/shell_state.h"

namespace {

constexpr int kPromptTextId = 2410;
constexpr int kPromptEditId = 2400;
constexpr int kLongestText = kPromptTextSize - 1;

// The prompt state the dialog procedure works on.
char prompt_text[kLongestText + 1];
char answer_text[kLongestText + 1];
WORD prompt_options = 0;

}  // namespace

BOOL DLGGETSTR(HWND dialog, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      SetDlgItemText(dialog, IDOK, "OK");
      SetDlgItemText(dialog, kPromptTextId, prompt_text);
      HWND edit = GetDlgItem(dialog, kPromptEditId);
      if (prompt_options & PROMPT_HIDDEN) SendMessage(edit, EM_SETPASSWORDCHAR, '*', 0);
      // The edit is always limited, at the latest by the answer buffer.
      SendMessage(edit, EM_LIMITTEXT, static_cast<WPARAM>(PromptAnswerLimit(prompt_options)), 0);
      SetWindowText(edit, answer_text);
      return TRUE;
    }
    case WM_COMMAND:
      if (wparam == IDOK) {
        // The size counts the NUL: a limit of 80 asks for 81 bytes, which is the whole buffer.
        GetDlgItemText(dialog, kPromptEditId, answer_text, PromptAnswerLimit(prompt_options) + 1);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (wparam == IDCANCEL) {
        answer_text[0] = '\0';
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

int PromptDialog(HWND owner, const char* prompt, char* text, WORD options) {
  if (owner == 0) owner = GetFocus();
  std::strncpy(prompt_text, prompt, kLongestText);
  prompt_text[kLongestText] = '\0';
  const int limit = PromptAnswerLimit(options);
  std::strncpy(answer_text, text, static_cast<size_t>(limit));
  // strncpy adds no NUL when the initial text reaches the limit.
  answer_text[limit] = '\0';
  prompt_options = options;
  // A dialog that could not be created counts as cancelled, so the initial text is not returned as
  // an answer.
  if (DialogBox(instance, "SAVEMACROAS", owner, DLGGETSTR) == -1) answer_text[0] = '\0';
  std::memcpy(text, answer_text, std::strlen(answer_text) + 1);
  // The answer of a masked prompt is a password: leave no copy of it behind.
  std::memset(answer_text, 0, sizeof answer_text);
  return static_cast<int>(std::strlen(text));
}

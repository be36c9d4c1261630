// The admin tool's own PromptForText and ReportError (the client's are dialogs and boxes).
#include "tools/talvo-admin/console_shell.h"

#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "shell/errors.h"
#include "shell/prompt.h"

namespace {
std::string prompt_answer;
std::vector<int> reported_errors;
}  // namespace

void SetPromptAnswer(const std::string& answer) { prompt_answer = answer; }

void ClearPromptAnswer() {
  std::fill(prompt_answer.begin(), prompt_answer.end(), '\0');
  prompt_answer.clear();
}

const std::vector<int>& ReportedErrors() { return reported_errors; }

int PromptForText(HWND, const char*, char* text, WORD options) {
  const size_t limit = (options & PROMPT_LIMIT_MASK) != 0 ? (options & PROMPT_LIMIT_MASK) : kPromptTextSize - 1;
  const size_t length = std::min(prompt_answer.size(), limit);
  std::memcpy(text, prompt_answer.data(), length);
  text[length] = '\0';
  return static_cast<int>(length);
}

int ReportError(HWND, int code, const char*) {
  reported_errors.push_back(code);
  return code;
}

// The store and the channels name these; the admin tool has no settings file and no
// Dispatcher (its channels fail as when the Dispatcher has gone).
int mailbox_last_error = 0;
char mailbox_directory[72] = "";

int DispatcherRead(WORD, uint8_t*, WORD) { return -11006; }
int DispatcherWrite(WORD, const uint8_t*, WORD) { return -11006; }

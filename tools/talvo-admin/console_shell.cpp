// The admin tool's own PromptForText and ReportError (the client's are dialogs and boxes).
#include "tools/talvo-admin/console_shell.h"

#include <algorithm>
#include <cstring>

#include "shell/error_table.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "shell/errors.h"
#include "shell/prompt.h"

namespace {
std::string prompt_answer;
std::vector<int> reported_errors;
std::vector<ConsoleReport> reported_texts;
}  // namespace

void SetPromptAnswer(const std::string& answer) { prompt_answer = answer; }

void ClearPromptAnswer() {
  std::fill(prompt_answer.begin(), prompt_answer.end(), '\0');
  prompt_answer.clear();
}

const std::vector<int>& ReportedErrors() { return reported_errors; }
const std::vector<ConsoleReport>& ReportedTexts() { return reported_texts; }

void ClearReportedErrors() {
  reported_errors.clear();
  reported_texts.clear();
}

int PromptForText(HWND, const char*, char* text, WORD options) {
  const size_t limit = (options & PROMPT_LIMIT_MASK) != 0 ? (options & PROMPT_LIMIT_MASK) : kPromptTextSize - 1;
  const size_t length = std::min(prompt_answer.size(), limit);
  std::memcpy(text, prompt_answer.data(), length);
  text[length] = '\0';
  return static_cast<int>(length);
}

// As the shell's boxes do: the table's message (or the composed one), the extra text after
// a blank for the kinds that take one, and route errors come back as -10204, shown.
int ReportError(HWND, int code, const char* extra) {
  reported_errors.push_back(code);
  std::string text;
  if (const ErrorEntry* entry = FindErrorEntry(code)) {
    text = entry->message != nullptr ? entry->message : message_buffer;
    if ((entry->flags & BOXF_APPEND) != 0 && extra != nullptr) text += std::string(" ") + extra;
  }
  reported_texts.push_back({code, text});
  return code <= -10200 && code >= -10205 && code != -10204 ? -10204 : code;
}

// The store and the channels name these; the admin tool has no Dispatcher (its channels fail
// as when the Dispatcher has gone). The settings come with the settings library.
int mailbox_last_error = 0;

int DispatcherRead(WORD, uint8_t*, WORD) { return -11006; }
int DispatcherWrite(WORD, const uint8_t*, WORD) { return -11006; }

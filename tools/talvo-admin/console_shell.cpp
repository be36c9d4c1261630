// The admin tool's reporter and prompt, installed in place of the client's boxes and dialog.
#include "tools/talvo-admin/console_shell.h"

#include <algorithm>
#include <cstring>

#include "shell/error_table.h"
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

namespace {

int AnswerPrompt(HWND, const char*, char* text, WORD options) {
  const size_t length = std::min(prompt_answer.size(), static_cast<size_t>(PromptAnswerLimit(options)));
  std::memcpy(text, prompt_answer.data(), length);
  text[length] = '\0';
  return static_cast<int>(length);
}

// As the shell's boxes do: the table's message (or the composed one), the extra text after
// a blank for the kinds that take one.
int RecordReport(HWND, int code, const char* extra) {
  reported_errors.push_back(code);
  std::string text;
  if (const ErrorEntry* entry = FindErrorEntry(code)) {
    text = entry->message != nullptr ? entry->message : message_buffer;
    if ((entry->flags & BOXF_APPEND) != 0 && extra != nullptr) text += std::string(" ") + extra;
  }
  reported_texts.push_back({code, text});
  return 0;
}

}  // namespace

void InstallConsoleShell() {
  InstallErrorReporter(RecordReport);
  InstallTextPrompter(AnswerPrompt);
}

/*
 * Replaces the error boxes and the text prompt with two functions that return at once: Record
 * appends to a list, Answer takes the next queued string. Call Reset before QueueAnswer, since it
 * empties the queue too.
 */
#include "shell/testing/recording_shell.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "shell/error_table.h"
#include "shell/errors.h"
#include "shell/prompt.h"

namespace recording_shell {
namespace {

std::deque<std::string> answers;
std::vector<Prompt> prompts;
std::vector<Report> reports;

int Record(HWND, int code, const char* extra) {
  const ErrorEntry* entry = FindErrorEntry(code);
  // Only an entry without a fixed message uses message_buffer; for others, and for unknown codes,
  // the message stays empty.
  const bool composed = entry != nullptr && entry->message == nullptr;
  reports.push_back({code, extra != nullptr ? extra : "", composed ? message_buffer : ""});
  return 0;
}

int Answer(HWND, const char* prompt, char* text, WORD options) {
  prompts.push_back(Prompt{prompt, options});
  std::string answer;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  // With a limit of 16, a 20-character answer keeps its first 16, and text needs 17 bytes.
  answer.resize(std::min(answer.size(), static_cast<size_t>(PromptAnswerLimit(options))));
  std::memcpy(text, answer.c_str(), answer.size() + 1);
  return static_cast<int>(answer.size());
}

}  // namespace

void Reset() {
  answers.clear();
  prompts.clear();
  reports.clear();
  InstallErrorReporter(Record);
  InstallTextPrompter(Answer);
}

void QueueAnswer(const std::string& answer) { answers.push_back(answer); }
const std::vector<Report>& Reports() { return reports; }
const std::vector<Prompt>& Prompts() { return prompts; }

std::vector<int> ReportedCodes() {
  std::vector<int> codes;
  for (const Report& report : reports) codes.push_back(report.code);
  return codes;
}

}  // namespace recording_shell

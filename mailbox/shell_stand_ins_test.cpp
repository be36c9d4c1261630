// Stand-in for the shell's PromptForText and ReportError, linked only into tests and fuzzers.
#include "mailbox/shell_stand_ins_test.h"

#include <cstring>
#include <deque>

#include "shell/errors.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "shell/prompt.h"

namespace shell_stand_ins {
namespace {
std::deque<std::string> answers;
std::vector<Prompt> prompts;
std::vector<int> codes;
}  // namespace

void QueueAnswer(const std::string& answer) { answers.push_back(answer); }
const std::vector<Prompt>& Prompts() { return prompts; }
const std::vector<int>& ReportedCodes() { return codes; }
void Reset() {
  answers.clear();
  prompts.clear();
  codes.clear();
}

}  // namespace shell_stand_ins

int PromptForText(HWND, const char* prompt, char* text, WORD options) {
  using namespace shell_stand_ins;
  prompts.push_back(Prompt{prompt, options});
  std::string answer;
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  const size_t limit = (options & PROMPT_LIMIT_MASK) != 0 ? (options & PROMPT_LIMIT_MASK) : kPromptTextSize - 1;
  answer.resize(std::min(answer.size(), limit));
  std::memcpy(text, answer.c_str(), answer.size() + 1);
  return static_cast<int>(answer.size());
}

int ReportError(HWND, int code, const char*) {
  shell_stand_ins::codes.push_back(code);
  return code;
}

// What the settings, the shell and the Dispatcher link give the store and the channels in the
// program. The tests have no Dispatcher: its channels fail as when it has gone.
int mailbox_last_error = 0;
char mailbox_directory[72] = "C:\\MAIL\\";

int DispatcherRead(WORD, uint8_t*, WORD) { return -11006; }
int DispatcherWrite(WORD, const uint8_t*, WORD) { return -11006; }

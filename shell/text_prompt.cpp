// PromptForText and its installed prompt, below the windowing, so that the subsystems that ask
// for a password run the same in the client, the command-line tools and the tests.
#include <cstring>

#include "shell/prompt.h"

namespace {

TextPrompter installed_prompter = nullptr;

}  // namespace

int PromptAnswerLimit(WORD options) {
  const int limit = options & PROMPT_LIMIT_MASK;
  return (limit == 0 || limit > kPromptTextSize - 1) ? kPromptTextSize - 1 : limit;
}

TextPrompter InstallTextPrompter(TextPrompter prompter) {
  const TextPrompter previous = installed_prompter;
  installed_prompter = prompter;
  return previous;
}

int PromptForText(HWND owner, const char* prompt, char* text, WORD options) {
  if (installed_prompter != nullptr) return installed_prompter(owner, prompt, text, options);
  text[0] = '\0';
  return 0;
}

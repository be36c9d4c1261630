// For tests: stands in for the client's boxes and prompt dialog. Every report is recorded with
// the text it would have composed; prompts are answered from a queue and recorded.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace recording_shell {

struct Report {
  int code;
  std::string extra;    // the text the caller appended (a file's path, a name)
  std::string message;  // the composed message (message_buffer) of the kinds that show one
  bool operator==(const Report&) const = default;
};

struct Prompt {
  std::string text;
  WORD options;
};

// Forgets what was recorded and queued, and installs the recorder as the error reporter and
// the prompt (it stays installed).
void Reset();
// Answered in order, cut to the prompt's limit; an empty queue answers "".
void QueueAnswer(const std::string& answer);
const std::vector<Report>& Reports();
std::vector<int> ReportedCodes();
const std::vector<Prompt>& Prompts();

}  // namespace recording_shell

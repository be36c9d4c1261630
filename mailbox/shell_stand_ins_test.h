// Test stand-ins for the shell's text prompt and error boxes: the prompt answers from a queue,
// the boxes are recorded.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace shell_stand_ins {

struct Prompt {
  std::string text;
  WORD options;
};

void QueueAnswer(const std::string& answer);  // answered in order; an empty queue answers ""
const std::vector<Prompt>& Prompts();
const std::vector<int>& ReportedCodes();
void Reset();

}  // namespace shell_stand_ins

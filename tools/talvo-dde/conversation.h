// One DDE conversation of talvo-dde with a server of the desktop: initiate by broadcast, one
// transaction, terminate. Everything is bounded by a deadline.
#pragma once

#include <chrono>
#include <string>

#include "platform/kernel/types.h"

enum DdeExit {
  kExitDone = 0,
  kExitUsage = 1,
  kExitNoServer = 2,
  kExitRefused = 3,   // negative acknowledgement
  kExitTimeout = 4,
  kExitNoDesktop = 5,
  kExitServerEnded = 6,
  kExitNothingSent = 7,  // accepted, but a command sent nothing
};

enum class Transaction { kExecute, kPoke, kRequest };

struct ConversationResult {
  int exit = kExitDone;
  HWND server = 0;   // 0: none answered
  int status = -1;   // the acknowledgement's status word, -1 when none came
  std::string error;
};

// Holds the conversation: `text` is the execute string, or the item of a poke or request
// (`data` the poked bytes). The deadline bounds every wait.
ConversationResult Converse(const std::string& service, const std::string& topic, Transaction transaction,
                            const std::string& text, const std::string& data,
                            std::chrono::steady_clock::time_point deadline);

// The exit an acknowledgement's status word gives for an execute.
int ExitForStatus(WORD status);

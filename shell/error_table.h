// The one table of error codes: each code's caption, box kind and message.
#pragma once

#include "platform/kernel/types.h"

struct ErrorEntry {
  int code;
  const char* caption;
  WORD flags;           // BOXF_ bits
  const char* message;  // nullptr: the content of message_buffer
};

// The entry of `code`, or nullptr when the code shows no box.
const ErrorEntry* FindErrorEntry(int code);

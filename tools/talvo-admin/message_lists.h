// The To, CC and BCC list texts of a message file, as the client's stream reader fills them.
#pragma once

#include <optional>
#include <string>

struct MessageLists {
  std::optional<std::string> to, cc, bcc;  // empty optional: the message has no such list
};

// False when the file cannot be opened.
bool ReadMessageLists(const std::string& host_path, MessageLists* lists);

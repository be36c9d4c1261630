// The sender, recipient and subject of a stored message stream, from its H record, for
// listings. Bodies are skipped, not read.
#pragma once

#include <string>

namespace transport {

struct MessageSummary {
  std::string from;
  std::string to;
  std::string subject;
};

// Returns false when the file holds no readable H record.
bool ReadMessageSummary(const std::string& path, MessageSummary* summary);

}  // namespace transport

// Feeds corrupt help files to the node reader and walks every menu the way the viewer does:
// no read may leave the file, and whatever is read is whole.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "help/help_nodes.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Walk(const HelpFileView& file, DWORD offset, int depth, std::set<DWORD>* seen) {
  if (depth > 4 || !seen->insert(offset).second) return;
  HelpNode node;
  node.kind = 0x55;
  if (!ReadHelpNode(file, offset, &node)) {
    Check(node.kind == 0x55);  // a refused node leaves the caller's node alone
    return;
  }
  Check(offset + kHelpHeaderBytes <= file.size);
  if (node.kind == HELP_NODE_TEXT) {
    Check(offset + kHelpHeaderBytes + node.text.size() <= file.size);
    return;
  }
  Check(node.kind == HELP_NODE_MENU);
  Check(node.topics.size() == node.titles.size());
  Check(offset + kHelpHeaderBytes + node.topics.size() * (2 + kHelpTitleBytes) <= file.size);
  for (size_t i = 0; i < node.topics.size(); ++i) {
    Check(node.titles[i].size() < kHelpTitleBytes);
    Walk(file, node.topics[i], depth + 1, seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Offsets are 16-bit: a longer file is read only as far as its nodes reach.
  const HelpFileView file = HelpBytesView(data, static_cast<DWORD>(size));
  std::set<DWORD> seen;
  Walk(file, 0, 0, &seen);
  return 0;
}

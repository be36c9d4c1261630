// The help file's nodes: a menu lists topics (their node offsets and 25-byte titles), a text
// holds the bytes shown for a topic. The reader trusts the file no further than its bytes: a
// node that reaches past the file's end, or of another kind, is nothing to show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

constexpr BYTE HELP_NODE_MENU = 'M';
constexpr BYTE HELP_NODE_TEXT = 'T';
constexpr DWORD kHelpHeaderBytes = 4;
constexpr DWORD kHelpTitleBytes = 25;

// Reads up to `count` bytes at `offset` of the help file; the number read, negative on failure.
using HelpReadAt = std::function<int(DWORD offset, void* buffer, UINT count)>;

struct HelpFileView {
  HelpReadAt read_at;
  DWORD size = 0;  // the file's length: nothing is read beyond it
};

struct HelpNode {
  BYTE kind = 0;
  std::vector<WORD> topics;         // a menu's node offsets
  std::vector<std::string> titles;  // a menu's titles, at most 24 characters each
  std::string text;                 // a text's bytes, up to its first NUL
};

// Reads the node at `offset`. False, with `node` untouched, when the node has neither kind,
// lies partly beyond the file's end or cannot be read whole.
bool ReadHelpNode(const HelpFileView& file, DWORD offset, HelpNode* node);

// A view of bytes held in memory.
HelpFileView HelpBytesView(const BYTE* data, DWORD size);

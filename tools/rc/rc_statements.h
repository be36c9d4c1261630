// The parsers of the resource statements. Each reads one statement after its name and type
// (or after STRINGTABLE) and fails through the token stream.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/rc/rc_script.h"
#include "tools/rc/rc_token_stream.h"

namespace rc {

constexpr size_t kMaxCount = 0xFFFF;  // the bundle's counts are 16-bit

// A dialog's menu or an icon control names a resource that must exist in the script.
struct Reference {
  Token at;
  bool menu = false;  // else an icon
  std::string name;
};

bool ParseMenu(TokenStream& tokens, Menu* menu);
bool ParseAccelerators(TokenStream& tokens, AcceleratorTable* table);
bool ParseDialog(TokenStream& tokens, Dialog* dialog, std::vector<Reference>* references);

}  // namespace rc

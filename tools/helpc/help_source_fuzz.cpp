// Feeds arbitrary help sources to the help compiler. A source it accepts must give a file the
// viewer can walk: at most 64 KiB, a menu at offset 0, every node offset inside the file, every
// node whole, every title terminated within its field.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tools/helpc/help_compiler.h"

namespace {

unsigned Word(const std::vector<uint8_t>& file, size_t at) { return file[at] | (file[at + 1] << 8); }

void Check(bool condition) {
  if (!condition) std::abort();
}

void Walk(const std::vector<uint8_t>& file, size_t offset, int depth, std::set<size_t>* seen) {
  Check(depth <= helpc::kMaxMenuLevels + 1);
  Check(offset + 4 <= file.size());
  if (!seen->insert(offset).second) return;
  const unsigned count = Word(file, offset + 2);
  if (file[offset] == 'T') {
    Check(offset + 4 + count <= file.size());
    return;
  }
  Check(file[offset] == 'M');
  const size_t titles = offset + 4 + 2 * count;
  Check(titles + count * helpc::kTitleFieldBytes <= file.size());
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* title = file.data() + titles + i * helpc::kTitleFieldBytes;
    bool terminated = false;
    for (size_t j = 0; j < helpc::kTitleFieldBytes && !terminated; ++j) terminated = title[j] == 0;
    Check(terminated);
    Walk(file, Word(file, offset + 4 + 2 * i), depth + 1, seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file;
  std::string error;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (helpc::CompileHelpSource(source, "fuzz.txt", &file, &error) != 0) {
    Check(!error.empty());
    return 0;
  }
  Check(file.size() <= helpc::kMaxHelpFileBytes);
  std::set<size_t> seen;
  Walk(file, 0, 0, &seen);
  Check(file[0] == 'M');
  return 0;
}

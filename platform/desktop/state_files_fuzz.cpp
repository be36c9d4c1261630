// Feeds arbitrary bytes to the readers of the desktop's shared state files, as a damaged
// file or another user's planted one would be: the atom and clipboard-format tables, the
// clipboard index, and the window table. A table that parses must format to a file that
// parses to the same table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/desktop/atom_table.h"
#include "platform/desktop/clipboard_store.h"
#include "platform/desktop/window_table.h"
#include "platform/kernel/host_file.h"

namespace {

using platform::desktop::AtomTable;
using platform::desktop::ClipboardStore;
using platform::desktop::WindowTable;

void Atoms(const std::string& contents) {
  std::vector<AtomTable::Entry> entries;
  if (!AtomTable::Parse(contents, &entries)) return;
  std::vector<AtomTable::Entry> again;
  if (!AtomTable::Parse(AtomTable::Format(entries), &again) || again.size() != entries.size()) std::abort();
}

void Clipboard(const std::string& contents) {
  ClipboardStore::Index index;
  if (!ClipboardStore::Parse(contents, &index)) return;
  ClipboardStore::Index again;
  if (!ClipboardStore::Parse(ClipboardStore::Format(index), &again) || again.formats != index.formats) std::abort();
}

// The window table is a fixed-size shared map: the input becomes its first bytes.
void Windows(const std::string& contents) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/talvo-fuzz-windows-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  std::string path = dir + "/windows";
  std::filesystem::remove(path);
  platform::host::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  size_t size = contents.size() % 3 == 0 ? WindowTable::kFileSize : contents.size();
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return;
  platform::host::PWriteAll(fd.get(), contents.data(), std::min(contents.size(), size), 0);
  fd.Reset();
  std::unique_ptr<WindowTable> table;
  if (WindowTable::Open(dir, &table) != 0) return;
  platform::desktop::WindowRecord record;
  for (HWND window = 1; window < 64; ++window) table->Lookup(window, &record);
  platform::desktop::TaskId self = platform::desktop::SelfTask();
  HWND fresh = table->Allocate(self, true);
  if (fresh == 0xFFFF) std::abort();
  if (fresh != 0) table->Release(fresh, self);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: Atoms(contents); break;
    case 1: Clipboard(contents); break;
    default: Windows(contents); break;
  }
  return 0;
}

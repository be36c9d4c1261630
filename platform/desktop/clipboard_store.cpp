/*
 * Keeps the clipboard as an index file plus one data file per format, and reads the index afresh
 * on every call. A task calls Open, then Empty, SetData or GetData as needed, then Close;
 * LoadOpenBy turns away a task that the index does not name as opener. The file lock lasts for one
 * call only, so it is the recorded opener that reserves the clipboard between calls. Formats and
 * Owner need the lock but no Open.
 */
#include "platform/desktop/clipboard_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/private_files.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {

namespace {

constexpr uint32_t kMagic = 0x43564C54;  // "TLVC"
constexpr size_t kFixedSize = 22;         // magic, pid, start (8), open window, owner, count
constexpr const char* kIndexFile = "clipboard";

// An opener that has ended does not count, so a task that exits without calling Close keeps nobody
// out. The same task may open the clipboard again.
bool OpenByOther(const ClipboardStore::Index& index, const TaskId& self) {
  return index.opener.pid != 0 && !(index.opener == self) && IsTaskAlive(index.opener);
}

}  // namespace

bool ClipboardStore::Parse(const std::string& contents, Index* index) {
  *index = Index{};
  if (contents.empty()) return true;
  const auto* at = reinterpret_cast<const uint8_t*>(contents.data());
  if (contents.size() < kFixedSize || bytes::GetU32(at) != kMagic) return false;
  index->opener.pid = bytes::GetU32(at + 4);
  // The 64-bit start is stored as two 32-bit halves, low half first. The high half is widened
  // before the shift, since shifting a 32-bit value by 32 is undefined.
  index->opener.start = bytes::GetU32(at + 8) | (uint64_t{bytes::GetU32(at + 12)} << 32);
  index->open_window = bytes::GetU16(at + 16);
  index->owner = bytes::GetU16(at + 18);
  size_t count = bytes::GetU16(at + 20);
  // The size must match exactly: 3 formats need 22 + 2 * 3 = 28 bytes, and a shorter or longer
  // file is refused.
  if (contents.size() != kFixedSize + 2 * count) return false;
  for (size_t i = 0; i < count; ++i) index->formats.push_back(bytes::GetU16(at + kFixedSize + 2 * i));
  return true;
}

std::string ClipboardStore::Format(const Index& index) {
  std::string out(kFixedSize + 2 * index.formats.size(), '\0');
  auto* at = reinterpret_cast<uint8_t*>(out.data());
  bytes::PutU32(at, kMagic);
  bytes::PutU32(at + 4, index.opener.pid);
  bytes::PutU32(at + 8, static_cast<uint32_t>(index.opener.start));
  bytes::PutU32(at + 12, static_cast<uint32_t>(index.opener.start >> 32));
  bytes::PutU16(at + 16, index.open_window);
  bytes::PutU16(at + 18, index.owner);
  bytes::PutU16(at + 20, static_cast<uint16_t>(index.formats.size()));
  for (size_t i = 0; i < index.formats.size(); ++i) bytes::PutU16(at + kFixedSize + 2 * i, index.formats[i]);
  return out;
}

bool ClipboardStore::Load(Index* index) const {
  std::string contents;
  return ReadDesktopFile(directory_, kIndexFile, &contents) && Parse(contents, index);
}

bool ClipboardStore::Store(const Index& index) const {
  return ReplaceDesktopFile(directory_, kIndexFile, Format(index));
}

// The name follows from the format number alone, so the index need not store it: format 13 is kept
// in "clip-000D".
std::string ClipboardStore::DataFile(UINT format) const {
  char name[16];
  std::snprintf(name, sizeof name, "clip-%04X", static_cast<unsigned>(format));
  return name;
}

bool ClipboardStore::LoadOpenBy(const TaskId& self, Index* index, int* result) const {
  if (!Load(index)) {
    *result = DESKTOP_E_CORRUPT;
    return false;
  }
  // This also refuses when nobody has the clipboard open, so a task must call Open before the
  // calls that come through here.
  if (!(index->opener == self)) {
    *result = DESKTOP_E_CLIPBOARD_BUSY;
    return false;
  }
  return true;
}

int ClipboardStore::Open(const TaskId& self, HWND window) {
  FileLock lock(lock_fd_, true);
  if (!lock.held()) return DESKTOP_E_IO;
  Index index;
  if (!Load(&index)) {
    // A damaged index names no data that could still be read: start again with an empty
    // clipboard rather than lock every task out of it for good.
    index = Index{};
  }
  if (OpenByOther(index, self)) return DESKTOP_E_CLIPBOARD_BUSY;
  // When the same task opens again, the new window replaces the earlier one.
  index.opener = self;
  index.open_window = window;
  return Store(index) ? DESKTOP_OK : DESKTOP_E_IO;
}

int ClipboardStore::Close(const TaskId& self) {
  FileLock lock(lock_fd_, true);
  if (!lock.held()) return DESKTOP_E_IO;
  Index index;
  int result = DESKTOP_OK;
  if (!LoadOpenBy(self, &index, &result)) return result;
  // Only the opener and its window are cleared. The formats and the owner stay, so the contents
  // outlive the Close.
  index.opener = TaskId{};
  index.open_window = 0;
  return Store(index) ? DESKTOP_OK : DESKTOP_E_IO;
}

int ClipboardStore::Empty(const TaskId& self) {
  FileLock lock(lock_fd_, true);
  if (!lock.held()) return DESKTOP_E_IO;
  Index index;
  int result = DESKTOP_OK;
  if (!LoadOpenBy(self, &index, &result)) return result;
  // The files are removed while the list still names them; once it is cleared, nothing here would
  // tell which data files exist.
  for (UINT format : index.formats) unlink((directory_ + "/" + DataFile(format)).c_str());
  index.formats.clear();
  // Ownership changes only here. A task that calls SetData without Empty adds to the contents but
  // leaves the previous owner in place.
  index.owner = index.open_window;
  return Store(index) ? DESKTOP_OK : DESKTOP_E_IO;
}

int ClipboardStore::SetData(const TaskId& self, UINT format, const void* data, size_t size) {
  if (format == 0) return DESKTOP_E_BAD_NAME;
  FileLock lock(lock_fd_, true);
  if (!lock.held()) return DESKTOP_E_IO;
  Index index;
  int result = DESKTOP_OK;
  if (!LoadOpenBy(self, &index, &result)) return result;
  // The data is written before the index lists the format, so a failed write never adds a format
  // that has no data.
  if (!ReplaceDesktopFile(directory_, DataFile(format), std::string(static_cast<const char*>(data), size))) {
    return DESKTOP_E_IO;
  }
  // Setting a listed format again replaces its data but keeps its place in the order, so the index
  // needs no rewrite.
  if (std::find(index.formats.begin(), index.formats.end(), format) != index.formats.end()) return DESKTOP_OK;
  index.formats.push_back(format);
  return Store(index) ? DESKTOP_OK : DESKTOP_E_IO;
}

int ClipboardStore::GetData(const TaskId& self, UINT format, std::string* data) const {
  FileLock lock(lock_fd_, false);
  if (!lock.held()) return DESKTOP_E_IO;
  Index index;
  int result = DESKTOP_OK;
  if (!LoadOpenBy(self, &index, &result)) return result;
  // The index decides what the clipboard holds: a data file whose format is not listed is not
  // read.
  if (std::find(index.formats.begin(), index.formats.end(), format) == index.formats.end()) {
    return DESKTOP_E_BAD_NAME;
  }
  return ReadDesktopFile(directory_, DataFile(format), data) ? DESKTOP_OK : DESKTOP_E_IO;
}

std::vector<UINT> ClipboardStore::Formats() const {
  FileLock lock(lock_fd_, false);
  Index index;
  // A failed lock or a damaged index looks the same to the caller as an empty clipboard.
  if (!lock.held() || !Load(&index)) return {};
  return index.formats;
}

HWND ClipboardStore::Owner() const {
  FileLock lock(lock_fd_, false);
  Index index;
  // Here 0 stands for a failure as well as for a clipboard without an owner.
  if (!lock.held() || !Load(&index)) return 0;
  return index.owner;
}

}  // namespace platform::desktop

/*
 * Gives a task its 16-bit handle by reading the whole table into a map, changing it there and
 * writing it back whole. TaskHandleOf takes the desktop's lock before the read and keeps it until
 * it returns, so two tasks asking at once cannot be given the same number. Parse and Format mirror
 * each other, so a change to the record layout has to be made in both. The file is rewritten only
 * when a new handle is given.
 */
#include "platform/desktop/task_handles.h"

#include <map>

#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/private_files.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {
namespace {

constexpr uint32_t kMagic = 0x54564C54;  // "TLVT"
constexpr char kFile[] = "tasks";
constexpr size_t kHeader = 8;
constexpr size_t kRecord = 14;

bool Parse(const std::string& contents, HANDLE* last, std::map<HANDLE, TaskId>* tasks) {
  *last = 0;
  tasks->clear();
  // A file without bytes is a table not used yet: last is 0, so the first handle given is 1.
  if (contents.empty()) return true;
  const auto* at = reinterpret_cast<const uint8_t*>(contents.data());
  if (contents.size() < kHeader || bytes::GetU32(at) != kMagic) return false;
  *last = bytes::GetU16(at + 4);
  const size_t count = bytes::GetU16(at + 6);
  // The size must match the count exactly, which keeps the loop inside the contents: two tasks
  // take 8 + 2 * 14 = 36 bytes.
  if (contents.size() != kHeader + count * kRecord) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* r = at + kHeader + i * kRecord;
    HANDLE handle = bytes::GetU16(r);
    TaskId task{bytes::GetU32(r + 2), bytes::GetU32(r + 6) | (uint64_t{bytes::GetU32(r + 10)} << 32)};
    if (handle == 0 || handle == 0xFFFF || !tasks->emplace(handle, task).second) return false;
  }
  return true;
}

std::string Format(HANDLE last, const std::map<HANDLE, TaskId>& tasks) {
  std::string out(kHeader + tasks.size() * kRecord, '\0');
  auto* at = reinterpret_cast<uint8_t*>(out.data());
  bytes::PutU32(at, kMagic);
  bytes::PutU16(at + 4, last);
  bytes::PutU16(at + 6, static_cast<uint16_t>(tasks.size()));
  size_t i = 0;
  for (const auto& [handle, task] : tasks) {
    uint8_t* r = at + kHeader + i++ * kRecord;
    bytes::PutU16(r, handle);
    bytes::PutU32(r + 2, task.pid);
    bytes::PutU32(r + 6, static_cast<uint32_t>(task.start));
    bytes::PutU32(r + 10, static_cast<uint32_t>(task.start >> 32));
  }
  return out;
}

}  // namespace

int TaskHandleOf(const std::string& directory, const TaskId& task, HANDLE* handle) {
  *handle = 0;
  UniqueFd lock_fd = OpenDesktopFile(directory, "desktop.lock");
  if (!lock_fd.valid()) return DESKTOP_E_IO;
  FileLock lock(lock_fd.get(), true);
  if (!lock.held()) return DESKTOP_E_IO;
  std::string contents;
  if (!ReadDesktopFile(directory, kFile, &contents)) return DESKTOP_E_IO;
  HANDLE last = 0;
  std::map<HANDLE, TaskId> tasks;
  if (!Parse(contents, &last, &tasks)) return DESKTOP_E_CORRUPT;
  // The asking task is kept without a liveness check; the other ended tasks go, which frees their
  // handles for the search below.
  std::erase_if(tasks,
                [&](const auto& entry) { return !(entry.second == task) && !IsTaskAlive(entry.second); });
  for (const auto& [given, owner] : tasks)
    if (owner == task) {
      *handle = given;
      return DESKTOP_OK;
    }
  HANDLE candidate = last;
  // The tries visit each number from 1 to 0xFFFE once, wrapping from 0xFFFE to 1, so 0 and 0xFFFF,
  // which Parse refuses, are not given.
  for (int tries = 0; tries < 0xFFFE; ++tries) {
    candidate = static_cast<HANDLE>(candidate >= 0xFFFE ? 1 : candidate + 1);
    if (tasks.count(candidate) != 0) continue;
    tasks.emplace(candidate, task);
    if (!ReplaceDesktopFile(directory, kFile, Format(candidate, tasks))) return DESKTOP_E_IO;
    *handle = candidate;
    return DESKTOP_OK;
  }
  return DESKTOP_E_NO_WINDOW;
}

}  // namespace platform::desktop

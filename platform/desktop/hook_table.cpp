/*
 * Keeps the desktop's hooks in one binary file and a cached copy of it in each HookTable. Install,
 * Reinstall and DropEnded take the desktop lock, load the whole list, change it in memory and
 * store it whole; a successful Store then steps a shared 16-bit counter. Readers come in through
 * Current, which takes no lock and loads the file again when the counter differs from the one it
 * remembered. Parse and Format spell out the same layout, so they must change together.
 */
#include "platform/desktop/hook_table.h"

#include <algorithm>
#include <set>

#include "platform/desktop/desktop_errors.h"
#include "platform/desktop/private_files.h"
#include "platform/kernel/bytes.h"

namespace platform::desktop {
namespace {

constexpr uint32_t kMagic = 0x48564C54;  // "TLVH"
constexpr char kFile[] = "hooks";
constexpr size_t kLongestPath = 4095;

// Take does no check of its own, so each Take must be covered by a Has. That keeps `at` within the
// text, and the subtraction in Has cannot wrap.
struct Reader {
  const std::string& text;
  size_t at = 0;
  bool Has(size_t n) const { return text.size() - at >= n; }
  const uint8_t* Take(size_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data()) + at;
    at += n;
    return p;
  }
};

void Append16(std::string* out, uint16_t value) {
  uint8_t b[2];
  bytes::PutU16(b, value);
  out->append(reinterpret_cast<char*>(b), 2);
}

void Append32(std::string* out, uint32_t value) {
  uint8_t b[4];
  bytes::PutU32(b, value);
  out->append(reinterpret_cast<char*>(b), 4);
}

// The whole read-modify-replace of the file happens under the desktop's lock.
class LockedDesktop {
 public:
  explicit LockedDesktop(const std::string& directory)
      : fd_(OpenDesktopFile(directory, "desktop.lock")), lock_(fd_.get(), true) {}
  bool held() const { return fd_.valid() && lock_.held(); }

 private:
  // Declared before lock_, so the file is open before it is locked and, as members are destroyed
  // in reverse, unlocked before it is closed.
  UniqueFd fd_;
  FileLock lock_;
};

}  // namespace

bool HookTable::Parse(const std::string& contents, uint32_t* next_id, std::vector<HookRecord>* records) {
  records->clear();
  *next_id = 1;
  // A file that does not exist yet reads as empty, which makes a valid table without hooks whose
  // first id is 1.
  if (contents.empty()) return true;
  Reader in{contents};
  if (!in.Has(10)) return false;
  const uint8_t* header = in.Take(10);
  if (bytes::GetU32(header) != kMagic) return false;
  *next_id = bytes::GetU32(header + 4);
  const uint16_t count = bytes::GetU16(header + 8);
  std::set<uint32_t> ids;
  for (uint16_t i = 0; i < count; ++i) {
    // The fixed part is 4 + 4 + 2 + 2 + 4 + 8 + 1 = 25 bytes; its last byte, fixed[24], is the
    // length of the export name that follows.
    if (!in.Has(25)) return false;
    const uint8_t* fixed = in.Take(25);
    HookRecord r;
    r.id = bytes::GetU32(fixed);
    r.previous = bytes::GetU32(fixed + 4);
    r.type = bytes::GetU16(fixed + 8);
    r.task = bytes::GetU16(fixed + 10);
    r.owner.pid = bytes::GetU32(fixed + 12);
    r.owner.start = bytes::GetU32(fixed + 16) | (uint64_t{bytes::GetU32(fixed + 20)} << 32);
    const size_t name_length = fixed[24];
    // An id of 0 would read as "no previous hook", and a repeated id would be ambiguous. The + 2
    // also covers the path length behind the name, so the next two Takes need no check.
    if (r.id == 0 || !ids.insert(r.id).second || name_length == 0 || !in.Has(name_length + 2)) return false;
    r.export_name.assign(reinterpret_cast<const char*>(in.Take(name_length)), name_length);
    const size_t path_length = bytes::GetU16(in.Take(2));
    if (path_length == 0 || path_length > kLongestPath || !in.Has(path_length)) return false;
    r.library.assign(reinterpret_cast<const char*>(in.Take(path_length)), path_length);
    records->push_back(std::move(r));
  }
  // Bytes left over mean that the count and the contents disagree. On false, `records` may hold
  // the records parsed so far, so a caller must not use them.
  if (in.at != contents.size() || *next_id == 0) return false;
  return true;
}

std::string HookTable::Format(uint32_t next_id, const std::vector<HookRecord>& records) {
  std::string out;
  Append32(&out, kMagic);
  Append32(&out, next_id);
  Append16(&out, static_cast<uint16_t>(records.size()));
  for (const HookRecord& r : records) {
    Append32(&out, r.id);
    Append32(&out, r.previous);
    Append16(&out, r.type);
    Append16(&out, r.task);
    Append32(&out, r.owner.pid);
    Append32(&out, static_cast<uint32_t>(r.owner.start));
    Append32(&out, static_cast<uint32_t>(r.owner.start >> 32));
    // The length must fit one byte, and the path's two; Install refuses longer strings before they
    // get here.
    out += static_cast<char>(r.export_name.size());
    out += r.export_name;
    Append16(&out, static_cast<uint16_t>(r.library.size()));
    out += r.library;
  }
  return out;
}

bool HookTable::Load(uint32_t* next_id, std::vector<HookRecord>* records) const {
  std::string contents;
  return ReadDesktopFile(directory_, kFile, &contents) && Parse(contents, next_id, records);
}

bool HookTable::Store(uint32_t next_id, const std::vector<HookRecord>& records) {
  if (!ReplaceDesktopFile(directory_, kFile, Format(next_id, records))) return false;
  // Stepped only after the file is in place, so a reader that sees the new count finds the new
  // file. The read and the write are separate steps, kept together by the desktop lock the callers
  // hold. Going from 65535 to 0 is fine, as readers only compare for equality.
  if (uint8_t* changes = Changes())
    WriteSharedWord(changes, static_cast<uint16_t>(ReadSharedWord(changes) + 1));
  return true;
}

int HookTable::Install(HookRecord record, uint32_t* id, uint32_t* previous) {
  if (record.export_name.empty() || record.export_name.size() > 255 || record.library.empty() ||
      record.library.size() > kLongestPath)
    return DESKTOP_E_BAD_NAME;
  LockedDesktop lock(directory_);
  if (!lock.held()) return DESKTOP_E_IO;
  uint32_t next_id = 1;
  std::vector<HookRecord> records;
  if (!Load(&next_id, &records)) return DESKTOP_E_CORRUPT;
  // Done before the head is looked up, so that `previous` does not name a hook whose task has
  // ended.
  std::erase_if(records, [](const HookRecord& r) { return !IsTaskAlive(r.owner); });
  record.id = next_id;
  record.previous = 0;
  // The list is newest first, so the first match is the head of the chain. With ids 5 (type 2), 4
  // (type 3) and 3 (type 3), a new hook of type 3 gets previous 4.
  for (const HookRecord& r : records)
    if (r.type == record.type) {
      record.previous = r.id;
      break;
    }
  // Skips 0 when the ids wrap, since Parse refuses a next id of 0.
  next_id = next_id == 0xFFFFFFFF ? 1 : next_id + 1;
  records.insert(records.begin(), record);
  if (!Store(next_id, records)) return DESKTOP_E_IO;
  *id = record.id;
  *previous = record.previous;
  return DESKTOP_OK;
}

int HookTable::Reinstall(uint16_t type, uint32_t previous, const TaskId& owner) {
  LockedDesktop lock(directory_);
  if (!lock.held()) return DESKTOP_E_IO;
  uint32_t next_id = 1;
  std::vector<HookRecord> records;
  if (!Load(&next_id, &records)) return DESKTOP_E_CORRUPT;
  auto mine = std::find_if(records.begin(), records.end(), [&](const HookRecord& r) {
    return r.type == type && r.previous == previous && r.owner == owner;
  });
  if (mine == records.end()) return DESKTOP_E_NO_WINDOW;
  // Other records keep their `previous` as it was; Chain follows the order of the list, not those
  // fields.
  records.erase(mine);
  return Store(next_id, records) ? DESKTOP_OK : DESKTOP_E_IO;
}

void HookTable::DropEnded() {
  LockedDesktop lock(directory_);
  if (!lock.held()) return;
  uint32_t next_id = 1;
  std::vector<HookRecord> records;
  if (!Load(&next_id, &records)) return;
  // With nothing removed the file and the counter stay untouched, which spares the other tasks a
  // reload.
  if (std::erase_if(records, [](const HookRecord& r) { return !IsTaskAlive(r.owner); }) == 0) return;
  Store(next_id, records);
}

uint8_t* HookTable::Changes() {
  if (!changes_tried_) {
    changes_tried_ = true;
    // Tried once per table: a failure leaves changes_ null and is not retried.
    SharedArea::Open(directory_, "hooks-changes", 2, &changes_);
  }
  return changes_ ? changes_->data() : nullptr;
}

// Returns the cache itself, which a later Current or Chain may refill, so the reference must not
// be kept across such a call.
const std::vector<HookRecord>& HookTable::Current() {
  uint8_t* changes = Changes();
  const uint16_t count = changes ? ReadSharedWord(changes) : 0;
  if (cached_ && changes != nullptr && count == cached_changes_) return cached_records_;
  // The count is read before the file: a change made meanwhile is read again next time.
  uint32_t next_id = 0;
  cached_valid_ = Load(&next_id, &cached_records_);
  // A failed Parse can leave some records behind. The failure is cached too, so a damaged file is
  // not parsed again until the counter moves.
  if (!cached_valid_) cached_records_.clear();
  cached_ = true;
  cached_changes_ = count;
  return cached_records_;
}

bool HookTable::Chain(uint16_t type, std::vector<HookRecord>* chain) {
  chain->clear();
  for (const HookRecord& r : Current())
    if (r.type == type) chain->push_back(r);
  return cached_valid_;
}

}  // namespace platform::desktop

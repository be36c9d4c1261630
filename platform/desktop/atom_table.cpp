/*
 * Implements a table of counted names on top of a single file. Nothing is cached between calls:
 * each operation takes the lock, loads the whole table and searches it from the start. Add and
 * Delete keep the lock until the changed table is stored, so another task cannot slip its own
 * change in between. Parse checks the entries on every load, and the rest of the code relies on
 * those checks.
 */
#include "platform/desktop/atom_table.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "platform/desktop/private_files.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/text.h"

namespace platform::desktop {

namespace {

constexpr uint32_t kMagic = 0x41564C54;  // "TLVA"
// 0x10000 - 0xC000 gives 0x4000, or 16384 possible atoms.
constexpr size_t kAtomCount = 0x10000 - AtomTable::kFirstAtom;

bool SameName(const std::string& a, const char* b, size_t b_length) {
  if (a.size() != b_length) return false;
  for (size_t i = 0; i < b_length; ++i) {
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  }
  return true;
}

// The entry of a name, or nullptr.
template <typename Entries>
auto* FindName(Entries& entries, const char* name, size_t length) {
  for (auto& entry : entries) {
    if (SameName(entry.name, name, length)) return &entry;
  }
  return static_cast<decltype(&entries[0])>(nullptr);
}

// Looks one byte past the limit, so a name of 256 bytes or more measures 256 and is refused
// instead of being cut to 255.
bool UsableName(const char* name, size_t* length) {
  if (name == nullptr) return false;
  *length = strnlen(name, AtomTable::kLongestName + 1);
  return *length > 0 && *length <= AtomTable::kLongestName;
}

}  // namespace

bool AtomTable::Parse(const std::string& contents, std::vector<Entry>* entries) {
  entries->clear();
  if (contents.empty()) return true;
  const auto* at = reinterpret_cast<const uint8_t*>(contents.data());
  size_t size = contents.size();
  if (size < 4 || bytes::GetU32(at) != kMagic) return false;
  std::bitset<kAtomCount> seen;
  size_t offset = 4;
  while (offset < size) {
    // An entry is a 2-byte atom, a 2-byte count, a 1-byte length and then the name without a NUL,
    // so a 5-letter name takes 10 bytes.
    if (size - offset < 5) return false;
    Entry entry;
    entry.atom = bytes::GetU16(at + offset);
    entry.references = bytes::GetU16(at + offset + 2);
    size_t length = at[offset + 4];
    offset += 5;
    // Atoms below kFirstAtom must be refused before the subtraction below, which would otherwise
    // give an index outside the bitset.
    if (entry.atom < kFirstAtom || length == 0 || size - offset < length) return false;
    if (seen.test(entry.atom - kFirstAtom)) return false;
    seen.set(entry.atom - kFirstAtom);
    entry.name.assign(contents, offset, length);
    offset += length;
    entries->push_back(std::move(entry));
  }
  return true;
}

std::string AtomTable::Format(const std::vector<Entry>& entries) {
  std::string out(4, '\0');
  bytes::PutU32(reinterpret_cast<uint8_t*>(out.data()), kMagic);
  for (const Entry& entry : entries) {
    uint8_t head[5];
    bytes::PutU16(head, entry.atom);
    bytes::PutU16(head + 2, entry.references);
    // The length fits in one byte because Add and Parse admit only names of 1 to 255 bytes.
    head[4] = static_cast<uint8_t>(entry.name.size());
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out += entry.name;
  }
  return out;
}

bool AtomTable::Load(std::vector<Entry>* entries) const {
  std::string contents;
  return ReadDesktopFile(directory_, file_name_, &contents) && Parse(contents, entries);
}

bool AtomTable::Store(const std::vector<Entry>& entries) const {
  return ReplaceDesktopFile(directory_, file_name_, Format(entries));
}

ATOM AtomTable::Add(const char* name) {
  size_t length = 0;
  if (!UsableName(name, &length)) return 0;
  FileLock lock(lock_fd_, true);
  std::vector<Entry> entries;
  if (!lock.held() || !Load(&entries)) return 0;
  if (Entry* entry = FindName(entries, name, length)) {
    // Counting on from 0xFFFF would wrap the 16-bit count to 0. Nothing changes here, so nothing
    // is stored.
    if (entry->references == 0xFFFF) return entry->atom;  // pinned: it never goes away
    ++entry->references;
    return Store(entries) ? entry->atom : 0;
  }
  std::bitset<kAtomCount> used;
  for (const Entry& entry : entries) used.set(entry.atom - kFirstAtom);
  // Takes the lowest free value, so a deleted atom's value is used again: with 0xC000 and 0xC002
  // taken, the new name gets 0xC001.
  for (size_t i = 0; i < kAtomCount; ++i) {
    if (used.test(i)) continue;
    Entry fresh;
    fresh.atom = static_cast<ATOM>(kFirstAtom + i);
    fresh.references = 1;
    fresh.name.assign(name, length);
    entries.push_back(fresh);
    return Store(entries) ? fresh.atom : 0;
  }
  return 0;
}

ATOM AtomTable::Find(const char* name) const {
  size_t length = 0;
  if (!UsableName(name, &length)) return 0;
  FileLock lock(lock_fd_, false);
  std::vector<Entry> entries;
  if (!lock.held() || !Load(&entries)) return 0;
  const Entry* entry = FindName(entries, name, length);
  return entry ? entry->atom : 0;
}

ATOM AtomTable::Delete(ATOM atom) {
  FileLock lock(lock_fd_, true);
  std::vector<Entry> entries;
  if (!lock.held() || !Load(&entries)) return atom;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].atom != atom) continue;
    // Deleting a pinned atom succeeds without lowering its count.
    if (entries[i].references == 0xFFFF) return 0;
    if (--entries[i].references == 0) entries.erase(entries.begin() + static_cast<long>(i));
    return Store(entries) ? 0 : atom;
  }
  return atom;
}

UINT AtomTable::GetName(ATOM atom, char* buffer, UINT size) const {
  if (buffer == nullptr || size == 0) return 0;
  // Emptied before anything can fail, so the caller has a terminated string even when the result
  // is 0.
  buffer[0] = '\0';
  FileLock lock(lock_fd_, false);
  std::vector<Entry> entries;
  if (!lock.held() || !Load(&entries)) return 0;
  for (const Entry& entry : entries) {
    if (entry.atom != atom) continue;
    return static_cast<UINT>(bytes::GetText(reinterpret_cast<const uint8_t*>(entry.name.data()), entry.name.size(),
                                            buffer, size));
  }
  return 0;
}

}  // namespace platform::desktop

/*
 * Reads MAILBOX.IDX into memory, judges its entries one by one against the message files in the
 * directory, and can encode a consistent index from the result. ExamineIndex does the judging and
 * fills an IndexExamination; RebuiltIndex needs that filled structure and touches no file. The
 * slot must have its index open, since the reads go through its handle and move its position.
 */
#include "tools/talvo-admin/mailbox_examine.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "files/dos_directories.h"
#include "files/file_services.h"
#include "files/paths.h"

namespace {

constexpr UINT kReadBlock = 32768;

// Whether the entry's message file is there as a file the store can open.
bool MessageFilePresent(const MailboxSlot& slot, const std::string& name) {
  // A file that exists but cannot be opened in this mode counts as missing.
  const int file = DosOpen((std::string(slot.directory) + name).c_str(), 32);  // read, writers denied
  if (file < 0) return false;
  DosClose(file);
  return true;
}

std::vector<std::string> DirectoryFiles(const MailboxSlot& slot) {
  std::vector<std::string> files;
  const std::string pattern = std::string(slot.directory) + "*.*";
  char name[kNameTextSize + 2];
  for (int found = DosFirstFile(pattern.c_str(), name); found >= 0; found = DosNextFile(name)) {
    if (std::strcmp(name, "MAILBOX.IDX") != 0) files.push_back(name);
  }
  return files;
}

}  // namespace

int ReadWholeIndex(MailboxSlot* slot, std::string* bytes) {
  const LONG length = FileSize(slot->index_handle);
  if (length < 0) return static_cast<int>(length);
  if (const LONG at = FsSeek(slot->index_handle, 0, 0); at < 0) return static_cast<int>(at);
  bytes->assign(static_cast<size_t>(length), '\0');
  // A read may return less than was asked, so the loop goes on from what has arrived. An index of
  // 70000 bytes takes at least three reads: 32768, 32768 and 4464.
  for (size_t done = 0; done < bytes->size();) {
    const size_t left = bytes->size() - done;
    const int got = FsRead(slot->index_handle, bytes->data() + done, static_cast<UINT>(left < kReadBlock ? left : kReadBlock));
    if (got < 0) return got;
    if (got == 0) {
      bytes->resize(done);  // the file shrank meanwhile: it cannot, the index is held
      break;
    }
    done += static_cast<size_t>(got);
  }
  return 0;
}

bool IsMessageFileName(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

int ExamineIndex(MailboxSlot* slot, IndexExamination* out) {
  std::string bytes;
  if (const int read = ReadWholeIndex(slot, &bytes); read < 0) return read;
  out->header_whole = bytes.size() >= kIndexHeaderSize;
  // Zeroed first, so that the fields a short file does not reach decode from zeros.
  BYTE raw[kIndexHeaderSize] = {};
  std::memcpy(raw, bytes.data(), out->header_whole ? kIndexHeaderSize : bytes.size());
  out->header = DecodeIndexHeader(raw);
  // The division drops a partial entry at the end, so the loop below decodes only entries that lie
  // wholly in the buffer.
  out->held = out->header_whole ? static_cast<DWORD>((bytes.size() - kIndexHeaderSize) / kIndexEntrySize) : 0;
  // The added 1 stands for the header, taken as one entry's length. The sum is done in 64 bits
  // because a damaged count can be near the top of a DWORD and would wrap.
  const uint64_t counted_end = uint64_t{kIndexEntrySize} * (uint64_t{out->header.count} + 1);
  out->uncounted_bytes = counted_end < bytes.size() ? static_cast<int64_t>(bytes.size() - counted_end) : 0;

  std::map<std::string, DWORD> taken;  // file name, the kept entry that names it
  for (DWORD n = 0; n < out->held; ++n) {
    const IndexEntry entry = DecodeIndexEntry(reinterpret_cast<const BYTE*>(bytes.data()) + IndexEntryOffset(n));
    const std::string name = entry.file_name;
    const bool counted = n < out->header.count;
    std::string reason;
    // Deleted entries leave before the other checks, so a missing message file is no fault in them
    // and their name does not count as taken.
    if (entry.deleted == 1) {
      if (counted) ++out->deleted;
      continue;
    }
    // The first failed check gives the reason. The name is checked before it is used to open a
    // file, and the first sound entry in index order keeps a name: if entries 2 and 5 both name
    // AAAAAAAB, 2 is kept and 5 is dropped.
    if (entry.deleted != 0) {
      reason = "deleted mark " + std::to_string(entry.deleted);
    } else if (!IsMessageFileName(name)) {
      reason = "bad file name \"" + name + "\"";
    } else if (taken.count(name) != 0) {
      reason = "file " + name + " is named twice (entry " + std::to_string(taken[name]) + " keeps it)";
    } else if (entry.record.record_mark != 1) {
      reason = "its index record was never written";
    } else if (!MessageFilePresent(*slot, name)) {
      reason = "message file " + name + " is missing";
    }
    // Past the count only a whole entry is taken in: an add that wrote its record and was
    // stopped before the header counted it. The rest there is what a cut add left; harmless.
    if (!counted) {
      if (!reason.empty() || entry.deleted != 0) continue;
    } else if (!reason.empty()) {
      out->dropped.push_back({n, name, reason});
      continue;
    }
    // Only kept entries claim a name, so a later sound entry can still use the name of a dropped
    // one.
    taken[name] = n;
    out->kept.push_back(entry);
    if (!counted) ++out->recovered;
  }

  // Takes the highest of the header's name, the kept names and the well-formed file names found.
  // With AAAAAAAC in the header and a stray file AAAAAAAF, the result is AAAAAAAF. A malformed
  // header name starts as empty text, which sorts before the others.
  std::string last = IsMessageFileName(out->header.last_name) ? out->header.last_name : "";
  for (const auto& [name, index] : taken) last = std::max(last, name);
  for (const std::string& file : DirectoryFiles(*slot)) {
    if (taken.count(file) != 0) continue;
    out->unindexed.push_back(file);
    if (IsMessageFileName(file)) last = std::max(last, file);
  }
  out->last_name = last.empty() ? kFirstMessageFileName : last;
  return 0;
}

std::string RebuiltIndex(const IndexExamination& examination) {
  IndexHeader header = examination.header;
  header.format_mark = kIndexFormatMark;
  std::memset(header.last_name, 0, sizeof header.last_name);
  // Copies a fixed length, so last_name must be a full-length name, as ExamineIndex leaves it. The
  // cleared last byte ends the text.
  std::memcpy(header.last_name, examination.last_name.data(), sizeof header.last_name - 1);
  header.count = static_cast<DWORD>(examination.kept.size());
  std::string bytes(kIndexHeaderSize + kIndexEntrySize * examination.kept.size(), '\0');
  auto* out = reinterpret_cast<BYTE*>(bytes.data());
  EncodeIndexHeader(header, out);
  for (size_t i = 0; i < examination.kept.size(); ++i) EncodeIndexEntry(examination.kept[i], out + IndexEntryOffset(static_cast<DWORD>(i)));
  return bytes;
}

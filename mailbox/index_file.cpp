/*
 * Converts index headers, entries and message records between their in-memory structs and fixed
 * byte layouts. An entry nests a record, so the entry functions call the record functions at a
 * fixed offset inside the entry's buffer. The functions do no file access and keep no state:
 * callers supply buffers of the full declared size. Encoder and decoder share the same offsets, so
 * a field moved here moves for both, and existing index files would then be misread.
 */
#include "mailbox/index_file.h"

#include <cstring>

#include "platform/kernel/bytes.h"

namespace {

constexpr size_t kOwnerAt = 0;
constexpr size_t kLastNameAt = 24;
constexpr size_t kCountAt = 100;

// Offsets within one entry. In entry 2, which starts at 312, the record starts at 312 + 16 = 328
// and its date at 328 + 60 = 388.
constexpr size_t kDeletedAt = 0;
constexpr size_t kFileNameAt = 2;
constexpr size_t kRecordAt = 16;
constexpr size_t kTailAt = 88;

// Relative to the start of the record, not of the entry; the last field ends at 70 + 2 = 72,
// kIndexRecordSize.
constexpr size_t kMarkAt = 0;
constexpr size_t kFromAt = 2;
constexpr size_t kSubjectAt = 26;
constexpr size_t kTimeAt = 56;
constexpr size_t kDateAt = 60;
constexpr size_t kNewAt = 64;
constexpr size_t kFlagsAt = 66;
constexpr size_t kReservedAt = 68;
constexpr size_t kIndexFlagsAt = 70;

}  // namespace

IndexHeader NewIndexHeader(const char* owner) {
  IndexHeader header{};
  // The zeroed struct and the size less one keep a final NUL even when a long owner name is cut.
  std::strncpy(header.owner, owner, sizeof header.owner - 1);
  // Nine bytes, the NUL included, which fill last_name exactly.
  std::memcpy(header.last_name, kFirstMessageFileName, sizeof kFirstMessageFileName);
  header.format_mark = kIndexFormatMark;
  return header;
}

void EncodeIndexHeader(const IndexHeader& header, BYTE out[kIndexHeaderSize]) {
  // Clears the bytes no field covers, such as 99, so stale buffer contents never reach the file.
  std::memset(out, 0, kIndexHeaderSize);
  bytes::PutText(out + kOwnerAt, kMailNameSize, header.owner);
  bytes::PutText(out + kLastNameAt, kMessageFileNameSize, header.last_name);
  out[kIndexFormatMarkAt] = header.format_mark;
  bytes::PutU32(out + kCountAt, header.count);
}

IndexHeader DecodeIndexHeader(const BYTE in[kIndexHeaderSize]) {
  IndexHeader header{};
  bytes::GetText(in + kOwnerAt, kMailNameSize, header.owner, sizeof header.owner);
  bytes::GetText(in + kLastNameAt, kMessageFileNameSize, header.last_name, sizeof header.last_name);
  // Passed on as found, so the caller can tell kIndexReplacedMark from kIndexFormatMark.
  header.format_mark = in[kIndexFormatMarkAt];
  header.count = bytes::GetU32(in + kCountAt);
  return header;
}

void EncodeIndexRecord(const IndexRecord& record, BYTE out[kIndexRecordSize]) {
  std::memset(out, 0, kIndexRecordSize);
  bytes::PutU16(out + kMarkAt, record.record_mark);
  bytes::PutText(out + kFromAt, kMailNameSize, record.from_name);
  bytes::PutText(out + kSubjectAt, kSubjectSize, record.subject);
  bytes::PutU32(out + kTimeAt, record.time);
  bytes::PutU32(out + kDateAt, record.date);
  bytes::PutU16(out + kNewAt, record.is_new);
  bytes::PutU16(out + kFlagsAt, record.flags);
  bytes::PutU16(out + kReservedAt, record.reserved);
  bytes::PutU16(out + kIndexFlagsAt, record.index_flags);
}

IndexRecord DecodeIndexRecord(const BYTE in[kIndexRecordSize]) {
  IndexRecord record{};
  record.record_mark = bytes::GetU16(in + kMarkAt);
  bytes::GetText(in + kFromAt, kMailNameSize, record.from_name, sizeof record.from_name);
  bytes::GetText(in + kSubjectAt, kSubjectSize, record.subject, sizeof record.subject);
  record.time = bytes::GetU32(in + kTimeAt);
  record.date = bytes::GetU32(in + kDateAt);
  record.is_new = bytes::GetU16(in + kNewAt);
  record.flags = bytes::GetU16(in + kFlagsAt);
  record.reserved = bytes::GetU16(in + kReservedAt);
  record.index_flags = bytes::GetU16(in + kIndexFlagsAt);
  return record;
}

void EncodeIndexEntry(const IndexEntry& entry, BYTE out[kIndexEntrySize]) {
  std::memset(out, 0, kIndexEntrySize);
  bytes::PutU16(out + kDeletedAt, entry.deleted);
  bytes::PutText(out + kFileNameAt, kMessageFileNameSize, entry.file_name);
  // Fills bytes 16 to 87 only, ending where the tail begins.
  EncodeIndexRecord(entry.record, out + kRecordAt);
  std::memcpy(out + kTailAt, entry.tail, sizeof entry.tail);
}

IndexEntry DecodeIndexEntry(const BYTE in[kIndexEntrySize]) {
  IndexEntry entry{};
  entry.deleted = bytes::GetU16(in + kDeletedAt);
  bytes::GetText(in + kFileNameAt, kMessageFileNameSize, entry.file_name, sizeof entry.file_name);
  entry.record = DecodeIndexRecord(in + kRecordAt);
  // Copied raw rather than as text, so bytes after a NUL survive a rewrite too.
  std::memcpy(entry.tail, in + kTailAt, sizeof entry.tail);
  return entry;
}

// MAILBOX.IDX, byte for byte: a 104-byte header, then one 104-byte entry per message, entry n
// at 104 * (n + 1). Every field is read and written through the little-endian helpers.
#pragma once

#include <cstddef>

#include "mailbox/mail_date.h"
#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr size_t kIndexHeaderSize = 104;
constexpr size_t kIndexEntrySize = 104;
constexpr size_t kIndexRecordSize = 72;
constexpr size_t kMessageFileNameSize = 9;
constexpr size_t kIndexEntryTailSize = 16;  // 8 capital letters and NUL
constexpr BYTE kIndexFormatMark = 1;
// Written into an index that a new file has just replaced under its name (by compaction or
// repair), before its lock is let go: a client that opened the old file meanwhile sees the mark
// and opens the name again.
constexpr BYTE kIndexReplacedMark = 0xFE;
constexpr size_t kIndexFormatMarkAt = 98;
constexpr char kFirstMessageFileName[] = "AAAAAAAA";

// Index flags of an IndexRecord.
constexpr WORD IDXF_ATTACHMENTS = 1;
constexpr WORD IDXF_BLIND_LIST = 2;
constexpr WORD IDXF_OWN_COPY = 4;

struct IndexHeader {
  char owner[kMailNameSize];
  char last_name[kMessageFileNameSize];
  BYTE format_mark;
  DWORD count;  // entries in the file, deleted ones included until compaction
};

// The part of an entry that describes the message; also what enumeration returns.
struct IndexRecord {
  WORD record_mark;
  char from_name[kMailNameSize];
  char subject[kSubjectSize];
  MailTime time;  // when the message was put into this mailbox
  MailDate date;
  WORD is_new;  // 1: not yet read
  WORD flags;   // the message flags word
  WORD reserved;
  WORD index_flags;
};

struct IndexEntry {
  WORD deleted;  // 1: the message file is already gone
  char file_name[kMessageFileNameSize];
  IndexRecord record;
  BYTE tail[kIndexEntryTailSize];  // reserved; kept as found when an entry is rewritten
};

IndexHeader NewIndexHeader(const char* owner);
void EncodeIndexHeader(const IndexHeader& header, BYTE out[kIndexHeaderSize]);
IndexHeader DecodeIndexHeader(const BYTE in[kIndexHeaderSize]);

void EncodeIndexRecord(const IndexRecord& record, BYTE out[kIndexRecordSize]);
IndexRecord DecodeIndexRecord(const BYTE in[kIndexRecordSize]);

void EncodeIndexEntry(const IndexEntry& entry, BYTE out[kIndexEntrySize]);
IndexEntry DecodeIndexEntry(const BYTE in[kIndexEntrySize]);

// Where entry n starts in the file.
constexpr DWORD IndexEntryOffset(DWORD n) { return static_cast<DWORD>(kIndexEntrySize) * (n + 1); }

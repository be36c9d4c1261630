#include "mailbox/mailbox_store.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/paths.h"
#include "mailbox/mailbox_files.h"
#include "shell/errors.h"

namespace {

constexpr WORD kOpenExclusive = 0x12;     // read and write, sharing denied to everybody
constexpr WORD kOpenDenyWriters = 0x20;   // read only, writers denied
constexpr char kIndexFileName[] = "MAILBOX.IDX";
constexpr size_t kStemLength = 7;
constexpr LONG kMostEntries = 32768;      // entry indexes are 16-bit signed
constexpr int kNameTries = 64;            // names skipped when an entry of that name exists
constexpr int kReplacedTries = 8;         // opens again of an index replaced meanwhile
constexpr DWORD kEntriesPerRead = 512;    // entries read at once by compaction

MailboxSlot slots[kMailboxSlotCount];
bool slot_in_use[kMailboxSlotCount];
int open_slots = 0;

// The path of a file in the slot's directory; false when it would not fit a DOS path.
bool PathInDirectory(const MailboxSlot& slot, const char* name, char path[kPathBufferSize]) {
  const size_t directory = std::strlen(slot.directory);
  const size_t length = std::strlen(name);
  if (directory + length >= kPathBufferSize) return false;
  std::memcpy(path, slot.directory, directory);
  std::memcpy(path + directory, name, length + 1);
  return true;
}

// Seeks the open index and reads or writes `count` bytes there; 0 or the (reported) error,
// MERR_FORMAT when the file ends inside the bytes.
int ReadIndexAt(MailboxSlot* slot, DWORD offset, BYTE* bytes, UINT count) {
  const LONG at = FsSeek(slot->index_handle, static_cast<LONG>(offset), 0);
  if (at < 0) return static_cast<int>(at);
  const int got = FsRead(slot->index_handle, bytes, count);
  if (got < 0) return got;
  return static_cast<UINT>(got) == count ? 0 : MERR_FORMAT;
}

int WriteIndexAt(MailboxSlot* slot, DWORD offset, const BYTE* bytes, UINT count) {
  const LONG at = FsSeek(slot->index_handle, static_cast<LONG>(offset), 0);
  if (at < 0) return static_cast<int>(at);
  const int put = FsWrite(slot->index_handle, bytes, count);
  if (put < 0) return put;
  return static_cast<UINT>(put) == count ? 0 : RunFileErrorHandler(FERR_DISK_FULL, static_cast<WORD>(slot->index_handle));
}

int WriteIndexHeader(MailboxSlot* slot, const IndexHeader& header) {
  BYTE raw[kIndexHeaderSize];
  EncodeIndexHeader(header, raw);
  return WriteIndexAt(slot, 0, raw, sizeof raw);
}

int WriteIndexEntry(MailboxSlot* slot, DWORD n, const IndexEntry& entry) {
  BYTE raw[kIndexEntrySize];
  EncodeIndexEntry(entry, raw);
  return WriteIndexAt(slot, IndexEntryOffset(n), raw, sizeof raw);
}

// Reports a failure on a path through the file-error handler, as the file services do.
int ReportPath(int code, const char* path) {
  const WORD key = static_cast<WORD>(code);
  RegisterFileName(key, path);
  RunFileErrorHandler(code, key);
  ForgetFileName(key);
  return code;
}

// Makes the mailbox directory and its MAILBOX.IDX in one step, both with the owner and group
// bits of the folder they are made in: another client that opens the mailbox meanwhile finds
// either no mailbox or a complete one, never an empty index that would pass for a damaged
// mailbox, and a client killed meanwhile leaves no directory without its index. A client that
// made the mailbox first wins; that is no failure. A directory that exists without an index is
// not made over. Failures are reported with the path.
int CreateMailbox(const char* directory, const char* index_path, const char* owner) {
  BYTE raw[kIndexHeaderSize];
  EncodeIndexHeader(NewIndexHeader(owner), raw);
  const int made = CreateMailboxDirectory(directory, std::string(reinterpret_cast<const char*>(raw), sizeof raw));
  if (made == FERR_EXISTS) return FileExists(index_path) == 1 ? 0 : ReportPath(DERR_MAKE_DIRECTORY, directory);
  return made < 0 ? ReportPath(made, directory) : 0;
}

// Opens MAILBOX.IDX exclusively and reads its header bytes (`got` of them). An index that a
// compaction replaced while this open waited for it is opened again by its name.
int OpenIndex(const char* index_path, bool reporting, BYTE raw[kIndexHeaderSize], int* got) {
  for (int attempt = 0;; ++attempt) {
    const int handle = reporting ? FsOpen(index_path, kOpenExclusive) : DosOpen(index_path, kOpenExclusive);
    if (handle < 0) return handle;
    // Opened quietly, it is named all the same for the failures of its reads and writes.
    if (!reporting) RegisterFileName(static_cast<WORD>(handle), index_path);
    *got = FsRead(handle, raw, kIndexHeaderSize);
    if (*got != static_cast<int>(kIndexHeaderSize) || raw[kIndexFormatMarkAt] != kIndexReplacedMark ||
        attempt + 1 == kReplacedTries) {
      return handle;
    }
    FsClose(handle);
  }
}

char NextSuffix(char suffix) { return suffix == '9' ? 'A' : static_cast<char>(suffix + 1); }

// Compares a header's owner with the name given, both as 24-byte fields.
bool SameOwner(const char* header_owner, const char* owner) {
  char given[kMailNameSize] = {};
  std::strncpy(given, owner, sizeof given - 1);
  return std::strncmp(header_owner, given, kMailNameSize) == 0;
}

// Gives up an add whose record was never written: its entry was never counted, and its message
// file goes.
void AbandonAdd(MailboxSlot* slot) {
  if (slot->adding_index < 0) return;
  slot->adding_index = -1;
  char path[kPathBufferSize];
  if (PathInDirectory(*slot, slot->adding_name, path)) DosDelete(path);
}

// Fills the next slot for an index opened in `directory` (no backslash at its end).
MailboxSlot* TakeSlot(int handle, const char* directory, const char* owner) {
  MailboxSlot& slot = slots[open_slots];
  slot = MailboxSlot{};
  slot.index_handle = handle;
  slot.current_index = 0;
  const size_t directory_length = std::strlen(directory);
  std::memcpy(slot.directory, directory, directory_length);
  slot.directory[directory_length] = '\\';
  slot.directory[directory_length + 1] = '\0';
  slot.message_handle = -1;
  slot.slot_flags = SLOT_INDEX_OPEN;
  slot.adding_index = -1;
  std::memcpy(slot.owner, owner, sizeof slot.owner);
  slot_in_use[open_slots] = true;
  ++open_slots;
  return &slot;
}

MailboxSlot* Fail(int code) {
  mailbox_last_error = code;
  return nullptr;
}

bool IsOpenSlot(const MailboxSlot* slot) {
  return slot != nullptr && slot >= slots && slot < slots + open_slots && slot_in_use[slot - slots];
}

}  // namespace

SearchCriteria AllMessages() {
  SearchCriteria criteria{};
  criteria.start_date = kMailUnsetEmpty;
  criteria.end_date = kMailUnsetEmpty;
  return criteria;
}

void SanitiseOwnerName(char* name) {
  for (; *name != '\0'; ++name) {
    const auto byte = static_cast<unsigned char>(*name);
    if (byte >= 'a' && byte <= 'z') *name = static_cast<char>(byte - 'a' + 'A');
    else if (byte == ' ' || byte == '.' || byte >= 0x80) *name = '_';
  }
}

void NextMessageFileName(char* name) {
  for (int at = 7; at >= 0; --at) {
    if (name[at] < 'Z') {
      ++name[at];
      return;
    }
    name[at] = 'A';
  }
}

MailboxSlot* OpenMailbox(const char* owner, const char* mailbox_path, bool create) {
  if (open_slots >= kMailboxSlotCount) return Fail(MERR_NO_SLOT);
  char stem[kMailNameSize] = {};
  std::strncpy(stem, owner, sizeof stem - 1);
  SanitiseOwnerName(stem);
  stem[kStemLength] = '\0';

  char base[kPathBufferSize] = {};
  std::strncpy(base, mailbox_path, sizeof base - 1);
  EnsureTrailingBackslash(base);
  // The directory with its suffix and backslash, then MAILBOX.IDX, must fit a DOS path.
  if (std::strlen(base) + std::strlen(stem) + 2 + sizeof kIndexFileName > kPathBufferSize) {
    return Fail(FERR_PATH_NOT_FOUND);
  }

  // Room beyond a DOS path keeps the compiler's truncation check quiet; the length was checked.
  char directory[kPathBufferSize + 16];
  char index_path[kPathBufferSize + 32];
  char suffix = '0';
  int handle = -1;
  IndexHeader header{};
  for (;;) {
    std::snprintf(directory, sizeof directory, "%s%s%c", base, stem, suffix);
    std::snprintf(index_path, sizeof index_path, "%s\\%s", directory, kIndexFileName);
    BYTE raw[kIndexHeaderSize];
    int got = 0;
    handle = OpenIndex(index_path, false, raw, &got);
    if (handle == FERR_NOT_FOUND || handle == FERR_PATH_NOT_FOUND) {
      if (!create) return Fail(handle);
      if (const int made = CreateMailbox(directory, index_path, owner); made < 0) return Fail(made);
      handle = OpenIndex(index_path, true, raw, &got);
      if (handle < 0) return Fail(handle);
    } else if (handle < 0) {
      return Fail(ReportPath(handle, index_path));
    }
    header = DecodeIndexHeader(raw);
    if (got != static_cast<int>(sizeof raw) || header.format_mark != kIndexFormatMark) {
      FsClose(handle);
      ReportError(0, MERR_FORMAT);
      return Fail(MERR_FORMAT);
    }
    if (SameOwner(header.owner, owner)) break;
    FsClose(handle);
    suffix = NextSuffix(suffix);
    if (suffix > 'Z') return Fail(MERR_NO_SUFFIX);
  }

  return TakeSlot(handle, directory, header.owner);
}

MailboxSlot* OpenMailboxDirectory(const char* directory) {
  if (open_slots >= kMailboxSlotCount) return Fail(MERR_NO_SLOT);
  char folder[kPathBufferSize] = {};
  std::strncpy(folder, directory, sizeof folder - 1);
  const size_t length = std::strlen(folder);
  if (length > 0 && folder[length - 1] == '\\') folder[length - 1] = '\0';
  char index_path[kPathBufferSize + 16];
  std::snprintf(index_path, sizeof index_path, "%s\\%s", folder, kIndexFileName);
  if (std::strlen(index_path) >= kPathBufferSize) return Fail(FERR_PATH_NOT_FOUND);
  BYTE raw[kIndexHeaderSize] = {};
  int got = 0;
  const int handle = OpenIndex(index_path, false, raw, &got);
  if (handle < 0) return Fail(handle);
  return TakeSlot(handle, folder, DecodeIndexHeader(raw).owner);
}

MailboxSlot* ReopenIndexFile(MailboxSlot* slot) {
  if (!IsOpenSlot(slot)) return nullptr;
  if (slot->slot_flags & SLOT_INDEX_OPEN) return slot;
  char path[kPathBufferSize];
  if (!PathInDirectory(*slot, kIndexFileName, path)) {
    slot->index_handle = FERR_PATH_NOT_FOUND;
    return nullptr;
  }
  BYTE raw[kIndexHeaderSize];
  int got = 0;
  slot->index_handle = OpenIndex(path, true, raw, &got);
  if (slot->index_handle < 0) return nullptr;
  slot->slot_flags |= SLOT_INDEX_OPEN;
  return slot;
}

void CloseIndexFile(MailboxSlot* slot) {
  if (!IsOpenSlot(slot)) return;
  CloseMessageFile(slot);
  AbandonAdd(slot);
  if (slot->slot_flags & SLOT_INDEX_OPEN) FsClose(slot->index_handle);
  slot->slot_flags &= static_cast<WORD>(~SLOT_INDEX_OPEN);
}

void MailboxClose(MailboxSlot* slot, bool compact) {
  if (!IsOpenSlot(slot)) return;
  CloseMessageFile(slot);
  AbandonAdd(slot);
  if ((slot->slot_flags & SLOT_DELETED) && compact && ReopenIndexFile(slot) != nullptr) CompactMailbox(slot);
  CloseIndexFile(slot);
  // The stack releases its last slot; a slot closed below others is freed with them.
  slot->slot_flags = 0;
  slot_in_use[slot - slots] = false;
  while (open_slots > 0 && !slot_in_use[open_slots - 1]) --open_slots;
}

int OpenMailboxSlots() { return open_slots; }

WORD MailboxSlotNumber(const MailboxSlot* slot) { return static_cast<WORD>(slot - slots); }

MailboxSlot* MailboxSlotAt(WORD number) {
  return number < open_slots && slot_in_use[number] ? &slots[number] : nullptr;
}

int ReadIndexHeader(MailboxSlot* slot, IndexHeader* header) {
  BYTE raw[kIndexHeaderSize];
  if (const int read = ReadIndexAt(slot, 0, raw, sizeof raw); read < 0) return read;
  *header = DecodeIndexHeader(raw);
  if (header->format_mark != kIndexFormatMark) return MERR_FORMAT;
  const LONG length = FileSize(slot->index_handle);
  if (length < 0) return static_cast<int>(length);
  // Every counted entry must be there: a count beyond the file's length is a damaged index.
  const uint64_t needed = uint64_t{kIndexEntrySize} * (uint64_t{header->count} + 1);
  return needed <= static_cast<uint64_t>(length) ? 0 : MERR_FORMAT;
}

int ReadIndexEntry(MailboxSlot* slot, DWORD n, IndexEntry* entry) {
  BYTE raw[kIndexEntrySize];
  if (const int read = ReadIndexAt(slot, IndexEntryOffset(n), raw, sizeof raw); read < 0) return read;
  *entry = DecodeIndexEntry(raw);
  return 0;
}

// The new entry is written after the counted ones but not counted: the header takes it in
// (count and last name issued) only when WriteIndexRecord has written its record, after the
// caller wrote the message file. An add that fails or is given up before that leaves no entry,
// and its message file is removed when the add is given up.
int AddMessage(MailboxSlot* slot) {
  CloseMessageFile(slot);
  AbandonAdd(slot);
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  if (header.count >= static_cast<DWORD>(kMostEntries)) return FERR_DISK_FULL;
  IndexEntry entry{};
  std::memcpy(entry.file_name, header.last_name, sizeof entry.file_name);
  char path[kPathBufferSize];
  int handle = FERR_EXISTS;
  // A name already taken (a message file left by an add that was killed, or anything else put
  // there) is passed over, never opened.
  for (int tries = 0; handle == FERR_EXISTS && tries < kNameTries; ++tries) {
    NextMessageFileName(entry.file_name);
    if (!PathInDirectory(*slot, entry.file_name, path)) return FERR_PATH_NOT_FOUND;
    handle = CreateMessageFile(path);
  }
  if (handle < 0) return ReportPath(handle, path);
  RegisterFileName(static_cast<WORD>(handle), path);  // a failed write names the file
  const DWORD index = header.count;
  if (const int put = WriteIndexEntry(slot, index, entry); put < 0) {
    FsClose(handle);
    DosDelete(path);
    return put;
  }
  slot->message_handle = handle;
  slot->current_index = static_cast<LONG>(index);
  slot->adding_index = static_cast<LONG>(index);
  std::memcpy(slot->adding_name, entry.file_name, sizeof slot->adding_name);
  return static_cast<int>(index);
}

int MarkEntry(MailboxSlot* slot, int16_t entry_index, const BYTE mark[kIndexEntryTailSize]) {
  if (entry_index < 0) return MERR_NO_MORE;
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  const DWORD n = static_cast<DWORD>(entry_index);
  if (n >= header.count && static_cast<LONG>(n) != slot->adding_index) return MERR_NO_MORE;
  IndexEntry entry{};
  if (const int read = ReadIndexEntry(slot, n, &entry); read < 0) return read;
  std::memcpy(entry.tail, mark, sizeof entry.tail);
  return WriteIndexEntry(slot, n, entry);
}

int FindMarkedEntry(MailboxSlot* slot, const BYTE mark[kIndexEntryTailSize], DWORD window) {
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  const DWORD first = header.count > window ? header.count - window : 0;
  std::vector<IndexEntry> entries;
  if (const int read = ReadIndexEntries(slot, first, header.count - first, &entries); read < 0) return read;
  for (size_t i = entries.size(); i-- > 0;) {
    if (std::memcmp(entries[i].tail, mark, kIndexEntryTailSize) == 0) {
      return static_cast<int>(first + i);
    }
  }
  return MERR_NO_MORE;
}

int SyncMessageFile(MailboxSlot* slot) {
  if (slot->message_handle >= 0) {
    if (const int synced = DosCommit(slot->message_handle); synced < 0) {
      return RunFileErrorHandler(synced, static_cast<WORD>(slot->message_handle));
    }
  }
  const int synced = SyncMailboxFolder(slot->directory);
  return synced < 0 ? ReportPath(synced, slot->directory) : 0;
}

int SyncIndexFile(MailboxSlot* slot) {
  const int synced = DosCommit(slot->index_handle);
  return synced < 0 ? RunFileErrorHandler(synced, static_cast<WORD>(slot->index_handle)) : 0;
}

int SelectMessage(MailboxSlot* slot, int16_t entry_index) {
  if (entry_index < 0) return MERR_NO_MORE;
  CloseMessageFile(slot);
  slot->current_index = entry_index;
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  if (static_cast<DWORD>(entry_index) >= header.count) return MERR_NO_MORE;
  IndexEntry entry{};
  if (const int read = ReadIndexEntry(slot, static_cast<DWORD>(entry_index), &entry); read < 0) return read;
  char path[kPathBufferSize];
  if (!PathInDirectory(*slot, entry.file_name, path)) return ReportPath(FERR_PATH_NOT_FOUND, slot->directory);
  const int handle = FsOpen(path, kOpenDenyWriters);
  if (handle < 0) return handle;
  slot->message_handle = handle;
  return 0;
}

void CloseMessageFile(MailboxSlot* slot) {
  if (slot->message_handle >= 0) FsClose(slot->message_handle);
  slot->message_handle = -1;
}

int ReadIndexRecord(MailboxSlot* slot, IndexRecord* record) {
  BYTE raw[kIndexRecordSize];
  const DWORD at = IndexEntryOffset(static_cast<DWORD>(slot->current_index)) + 16;
  if (const int read = ReadIndexAt(slot, at, raw, sizeof raw); read < 0) return read;
  *record = DecodeIndexRecord(raw);
  return static_cast<int>(slot->current_index);
}

int WriteIndexRecord(MailboxSlot* slot, IndexRecord record) {
  record.record_mark = 1;
  BYTE raw[kIndexRecordSize];
  EncodeIndexRecord(record, raw);
  const int put = WriteIndexAt(slot, IndexEntryOffset(static_cast<DWORD>(slot->current_index)) + 16, raw, sizeof raw);
  if (put < 0 || slot->adding_index < 0 || slot->adding_index != slot->current_index) return put;
  // The record of the entry being added is written: the header now counts it.
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  header.count = static_cast<DWORD>(slot->adding_index) + 1;
  std::memcpy(header.last_name, slot->adding_name, sizeof header.last_name);
  if (const int written = WriteIndexHeader(slot, header); written < 0) return written;
  slot->adding_index = -1;
  return 0;
}

int ReadMessageBytes(MailboxSlot* slot, void* buffer, WORD count) {
  return FsRead(slot->message_handle, buffer, count);
}

int WriteMessageBytes(MailboxSlot* slot, const void* data, WORD count) {
  return FsWrite(slot->message_handle, data, count);
}

LONG SkipMessageBytes(MailboxSlot* slot, LONG count) { return FsSeek(slot->message_handle, count, 1); }

int DeleteMessage(MailboxSlot* slot, int16_t entry_index) {
  if (entry_index < 0) return MERR_NO_MORE;
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  if (static_cast<DWORD>(entry_index) >= header.count) return MERR_NO_MORE;
  IndexEntry entry{};
  if (const int read = ReadIndexEntry(slot, static_cast<DWORD>(entry_index), &entry); read < 0) return read;
  const bool was_live = entry.deleted == 0;
  entry.deleted = 1;
  if (const int put = WriteIndexEntry(slot, static_cast<DWORD>(entry_index), entry); put < 0) return put;
  char path[kPathBufferSize];
  if (was_live && PathInDirectory(*slot, entry.file_name, path)) FsDelete(path);
  slot->slot_flags |= SLOT_DELETED;
  return 0;
}

int ReadIndexEntries(MailboxSlot* slot, DWORD first, DWORD count, std::vector<IndexEntry>* entries) {
  std::vector<BYTE> raw(kIndexEntrySize * kEntriesPerRead);
  for (DWORD done = 0; done < count;) {
    const DWORD batch = count - done < kEntriesPerRead ? count - done : kEntriesPerRead;
    const UINT bytes = static_cast<UINT>(batch * kIndexEntrySize);
    if (const int read = ReadIndexAt(slot, IndexEntryOffset(first + done), raw.data(), bytes); read < 0) return read;
    for (DWORD i = 0; i < batch; ++i) entries->push_back(DecodeIndexEntry(raw.data() + i * kIndexEntrySize));
    done += batch;
  }
  return 0;
}

int ReplaceIndexFile(MailboxSlot* slot, const std::string& contents) {
  char path[kPathBufferSize];
  if (!PathInDirectory(*slot, kIndexFileName, path)) return FERR_PATH_NOT_FOUND;
  RemoveStaleTemporaries(path);
  bool placed = false;
  const int put = ReplaceIndexContents(path, contents, &placed);
  if (!placed) return put;
  // The old file, still held, says it was replaced before it is let go.
  const BYTE mark = kIndexReplacedMark;
  WriteIndexAt(slot, kIndexFormatMarkAt, &mark, 1);
  CloseMessageFile(slot);
  FsClose(slot->index_handle);
  slot->slot_flags &= static_cast<WORD>(~SLOT_INDEX_OPEN);
  // Another client may take the new index first; the slot is then as after a failed reopen.
  ReopenIndexFile(slot);
  return put;
}

// The live entries move up in order into a new index beside the old one, which is renamed
// over it: until then the old index stands as it was, whatever fails or is killed.
int CompactMailbox(MailboxSlot* slot) {
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  std::vector<IndexEntry> entries;
  if (const int read = ReadIndexEntries(slot, 0, header.count, &entries); read < 0) return read;
  std::string contents(kIndexHeaderSize, '\0');
  BYTE raw[kIndexEntrySize];
  DWORD kept = 0;
  for (const IndexEntry& entry : entries) {
    if (entry.deleted != 0) continue;
    EncodeIndexEntry(entry, raw);
    contents.append(reinterpret_cast<const char*>(raw), sizeof raw);
    ++kept;
  }
  header.count = kept;
  EncodeIndexHeader(header, reinterpret_cast<BYTE*>(contents.data()));
  if (const int replaced = ReplaceIndexFile(slot, contents); replaced < 0) return replaced;
  slot->slot_flags &= static_cast<WORD>(~SLOT_DELETED);
  return 0;
}

bool MatchesCriteria(IndexRecord* record, const SearchCriteria& criteria) {
  record->date &= 0xFFFFFF00u;
  record->time &= 0xFFFF0000u;
  if (criteria.class_test && (record->flags & MSGF_CLASS) != (criteria.message_flags & MSGF_CLASS)) return false;
  const WORD required = criteria.message_flags & static_cast<WORD>(~MSGF_CLASS);
  if ((record->flags & required) != required) return false;
  if ((record->index_flags & criteria.index_flags) != criteria.index_flags) return false;
  if (criteria.new_only && record->is_new == 0) return false;
  if (criteria.end_date != kMailUnsetEmpty && record->date > criteria.end_date) return false;
  if (criteria.start_date != kMailUnsetEmpty && record->date < criteria.start_date) return false;
  if (criteria.sender[0] != '\0' && std::strncmp(criteria.sender, record->from_name, kMailNameSize) != 0) return false;
  if (criteria.subject[0] != '\0') {
    char subject[kSubjectSize];
    std::memcpy(subject, record->subject, sizeof subject);
    subject[kSubjectSize - 1] = '\0';
    for (char& c : subject) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (std::strstr(subject, criteria.subject) == nullptr) return false;
  }
  return true;
}

int FirstMessage(MailboxSlot* slot, const SearchCriteria& criteria, IndexRecord* record) {
  IndexHeader header{};
  if (const int read = ReadIndexHeader(slot, &header); read < 0) return read;
  slot->current_index = static_cast<LONG>(header.count < static_cast<DWORD>(kMostEntries) ? header.count : kMostEntries);
  return NextMessage(slot, criteria, record);
}

int NextMessage(MailboxSlot* slot, const SearchCriteria& criteria, IndexRecord* record) {
  IndexEntry entry{};
  while (--slot->current_index >= 0) {
    if (const int read = ReadIndexEntry(slot, static_cast<DWORD>(slot->current_index), &entry); read < 0) return read;
    if (entry.deleted != 0 || !MatchesCriteria(&entry.record, criteria)) continue;
    *record = entry.record;
    return static_cast<int>(slot->current_index);
  }
  slot->current_index = 0;
  return MERR_NO_MORE;
}

void MakeIndexRecord(const MessageRecord& record, IndexRecord* index_record) {
  *index_record = IndexRecord{};
  std::memcpy(index_record->from_name, record.from_name, kMailNameSize);
  index_record->from_name[kMailNameSize - 1] = '\0';
  std::memcpy(index_record->subject, record.subject, kSubjectSize);
  index_record->subject[kSubjectSize - 1] = '\0';
  index_record->time = CurrentMailTime();
  index_record->date = CurrentMailDate();
  index_record->is_new = 1;
  index_record->flags = record.flags;
  if (record.attachment_count != 0 || record.object_count != 0) index_record->index_flags |= IDXF_ATTACHMENTS;
  if (record.keep_copy != 0) index_record->index_flags |= IDXF_OWN_COPY;
  if (record.blind_list_kept & 1) index_record->index_flags |= IDXF_BLIND_LIST;
}

int ProbeDirectoryForMailbox(const char* mailbox_path, const char* directory_name, char owner[kMailNameSize]) {
  char path[kPathBufferSize] = {};
  std::strncpy(path, mailbox_path, sizeof path - 1);
  EnsureTrailingBackslash(path);
  const size_t used = std::strlen(path);
  if (std::snprintf(path + used, sizeof path - used, "%s\\%s", directory_name, kIndexFileName) >=
      static_cast<int>(sizeof path - used)) {
    return 0;
  }
  const int handle = DosOpen(path, kOpenDenyWriters);
  if (handle < 0) return 0;
  BYTE raw[kIndexHeaderSize];
  const int got = DosRead(handle, raw, sizeof raw);
  DosClose(handle);
  if (got != static_cast<int>(sizeof raw)) return 0;
  const IndexHeader header = DecodeIndexHeader(raw);
  // A damaged header names no owner worth offering.
  if (header.format_mark != kIndexFormatMark || header.owner[0] == '\0') return 0;
  std::memcpy(owner, header.owner, kMailNameSize);
  char stem[kMailNameSize];
  std::memcpy(stem, header.owner, sizeof stem);
  SanitiseOwnerName(stem);
  stem[kStemLength] = '\0';
  // The directory's name without its suffix character must be the owner's stem.
  const size_t name_length = std::strlen(directory_name);
  if (name_length == 0) return 0;
  return std::strlen(stem) == name_length - 1 && std::strncmp(stem, directory_name, name_length - 1) == 0 ? 1 : 0;
}

// Writes a mailbox through the store for the end-to-end tests and the benchmarks:
//   write_mailbox DRIVE_C_FOLDER OWNER MESSAGE...     each MESSAGE is FROM/SUBJECT/FLAGS/NEW, or
//                                                        FROM/SUBJECT/FLAGS/NEW/MM-DD-YYYY
//   write_mailbox DRIVE_C_FOLDER OWNER --streams MESSAGE...  the same, each message file a whole
//                                                        message stream from FROM to OWNER with
//                                                        the flags and a short text
//   write_mailbox DRIVE_C_FOLDER OWNER --index-only N   N index entries and no message files,
//                                                        for what reads only the index
// The mailbox is C:\MAIL\ on the host folder given as drive C:; messages go in oldest first.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_writer.h"
#include "platform/dos/drives.h"
#include "shell/block_memory.h"

namespace {

HGLOBAL TextBlock(const std::string& text) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  if (block != 0) {
    std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
    UnlockBlock(block);
  }
  return block;
}

// The message file as delivery writes it: H, D, B, M and E.
bool WriteStream(MailboxSlot* slot, const std::string& from, const std::string& subject, WORD flags,
                 MailDate date) {
  MessageRecord record;
  InitMessageRecord(&record);
  std::snprintf(record.from_name, sizeof record.from_name, "%s", from.c_str());
  std::snprintf(record.to_name, sizeof record.to_name, "%s", slot->owner);
  std::snprintf(record.subject, sizeof record.subject, "%s", subject.c_str());
  record.flags = flags;
  record.to_list = TextBlock(slot->owner);
  record.sender_text = TextBlock(from);
  const std::string text = "The text of " + subject + ".";
  record.body = TextBlock(text);
  record.body_length = static_cast<WORD>(text.size());
  PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
  const int written = WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &record,
                                                MakeMailTime(9, 30), date);
  ReleaseMessageRecord(&record);
  return written == 0;
}

bool Add(MailboxSlot* slot, const std::string& from, const std::string& subject, WORD flags, WORD is_new,
         MailDate date, bool stream) {
  if (AddMessage(slot) < 0) return false;
  if (stream ? !WriteStream(slot, from, subject, flags, date) : WriteMessageBytes(slot, "body", 4) != 4) return false;
  IndexRecord record{};
  std::snprintf(record.from_name, sizeof record.from_name, "%s", from.c_str());
  std::snprintf(record.subject, sizeof record.subject, "%s", subject.c_str());
  record.date = date;
  record.time = MakeMailTime(9, 30);
  record.is_new = is_new;
  record.flags = flags;
  const bool written = WriteIndexRecord(slot, record) == 0;
  CloseMessageFile(slot);
  return written;
}

// The header and `count` entries in one replacement of the index.
bool WriteEntriesOnly(MailboxSlot* slot, DWORD count) {
  std::string contents(IndexEntryOffset(count), '\0');
  BYTE* bytes = reinterpret_cast<BYTE*>(contents.data());
  IndexHeader header = NewIndexHeader(slot->owner);
  header.count = count;
  char name[kMessageFileNameSize] = "AAAAAAAA";
  for (DWORD n = 0; n < count; ++n) {
    NextMessageFileName(name);
    IndexEntry entry{};
    std::memcpy(entry.file_name, name, sizeof name);
    entry.record.record_mark = 1;
    std::snprintf(entry.record.from_name, sizeof entry.record.from_name, "SENDER%u", n + 1);
    std::snprintf(entry.record.subject, sizeof entry.record.subject, "Message %u", n + 1);
    entry.record.date = MakeMailDate(2026, 12, 24);
    entry.record.time = MakeMailTime(9, 30);
    entry.record.is_new = 1;
    EncodeIndexEntry(entry, bytes + IndexEntryOffset(n));
  }
  std::memcpy(header.last_name, name, sizeof name);
  EncodeIndexHeader(header, bytes);
  return ReplaceIndexFile(slot, contents) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_mailbox DRIVE_C_FOLDER OWNER (MESSAGE... | --index-only N)\n");
    return 2;
  }
  setenv("TALVO_DRIVE_C", argv[1], 1);
  platform::dos::ReloadDriveSettings();
  MailboxSlot* slot = OpenMailbox(argv[2], "C:\\MAIL", true);
  if (slot == nullptr) return 1;
  bool ok = true;
  const bool index_only = argc == 5 && std::strcmp(argv[3], "--index-only") == 0;
  if (index_only) ok = WriteEntriesOnly(slot, static_cast<DWORD>(std::atol(argv[4])));
  const bool streams = argc > 3 && std::strcmp(argv[3], "--streams") == 0;
  for (int at = streams ? 4 : 3; at < argc && ok && !index_only; ++at) {
    std::string fields[5];
    const std::string text = argv[at];
    size_t start = 0;
    for (int field = 0; field < 5; ++field) {
      const size_t slash = field < 4 ? text.find('/', start) : std::string::npos;
      fields[field] = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      start = slash == std::string::npos ? text.size() : slash + 1;
    }
    int month = 12, day = 24, year = 2026;
    if (!fields[4].empty() && std::sscanf(fields[4].c_str(), "%d-%d-%d", &month, &day, &year) != 3) {
      std::fprintf(stderr, "write_mailbox: '%s' is no MM-DD-YYYY date\n", fields[4].c_str());
      ok = false;
      break;
    }
    ok = Add(slot, fields[0], fields[1], static_cast<WORD>(std::atoi(fields[2].c_str())),
             static_cast<WORD>(std::atoi(fields[3].c_str())), MakeMailDate(year, month, day), streams);
  }
  MailboxClose(slot, false);
  return ok ? 0 : 1;
}

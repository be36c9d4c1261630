// Writes a mailbox through the store for the end-to-end tests and the benchmarks:
//   write_mailbox DRIVE_C_FOLDER OWNER MESSAGE...     each MESSAGE is FROM/SUBJECT/FLAGS/NEW, or
//                                                        FROM/SUBJECT/FLAGS/NEW/MM-DD-YYYY
//   write_mailbox DRIVE_C_FOLDER OWNER --streams [--password PASSWORD] MESSAGE...
//                                                        the same, each message file a whole
//                                                        message stream from FROM to OWNER with
//                                                        the flags; its text is "The text of
//                                                        SUBJECT." or TEXT of a MESSAGE
//                                                        FROM/SUBJECT/FLAGS/NEW/[MM-DD-YYYY]/TEXT
//                                                        ("\n" in TEXT is CR LF; TEXT may hold
//                                                        slashes); a PASSWORD enciphers the texts
//   write_mailbox DRIVE_C_FOLDER OWNER --index-only N   N index entries and no message files,
//                                                        for what reads only the index
// FLAGS are the message flags in decimal (class in bits 0-1, 8 certified, 256 no forward, 512
// no reply). The mailbox is C:\MAIL\ on the host folder given as drive C:; messages go in
// oldest first.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "compose/outgoing_message.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_writer.h"
#include "platform/dos/drives.h"

namespace {

struct Message {
  std::string from;
  std::string subject;
  WORD flags = 0;
  WORD is_new = 0;
  MailDate date = 0;
  std::string text;  // of a stream; empty for the usual one
};

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\n") == 0) {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The message file as delivery writes it: H, D, B, M and E.
bool WriteStream(MailboxSlot* slot, const Message& message, const char* password) {
  MessageRecord record;
  InitMessageRecord(&record);
  std::snprintf(record.from_name, sizeof record.from_name, "%s", message.from.c_str());
  std::snprintf(record.to_name, sizeof record.to_name, "%s", slot->owner);
  std::snprintf(record.subject, sizeof record.subject, "%s", message.subject.c_str());
  record.flags = message.flags;
  record.to_list = NewTextBlock(slot->owner);
  record.sender_text = NewTextBlock(message.from.c_str());
  const std::string text = message.text.empty() ? "The text of " + message.subject + "." : WithCrLf(message.text);
  bool ok = SetMessageBody(&record, text.c_str(), text.size()) == 0;
  if (password != nullptr) {
    std::snprintf(record.password, sizeof record.password, "%s", password);
    record.cipher_mode = CIPHER_MODE_CHAINED;
  }
  PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
  ok = ok && WriteMessageStreamRecords(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, &record,
                                       MakeMailTime(9, 30), message.date) == 0;
  ReleaseMessageRecord(&record);
  return ok;
}

bool Add(MailboxSlot* slot, const Message& message, bool stream, const char* password) {
  if (AddMessage(slot) < 0) return false;
  if (stream ? !WriteStream(slot, message, password) : WriteMessageBytes(slot, "body", 4) != 4) return false;
  IndexRecord record{};
  std::snprintf(record.from_name, sizeof record.from_name, "%s", message.from.c_str());
  std::snprintf(record.subject, sizeof record.subject, "%s", message.subject.c_str());
  record.date = message.date;
  record.time = MakeMailTime(9, 30);
  record.is_new = message.is_new;
  record.flags = message.flags;
  const bool written = WriteIndexRecord(slot, record) == 0;
  CloseMessageFile(slot);
  return written;
}

// FROM/SUBJECT/FLAGS/NEW[/[MM-DD-YYYY][/TEXT]]; false, said on stderr, for a date it cannot read.
bool ParseMessage(const std::string& argument, Message* message) {
  std::string fields[6];
  size_t start = 0;
  for (int field = 0; field < 6; ++field) {
    const size_t slash = field < 5 ? argument.find('/', start) : std::string::npos;
    fields[field] = argument.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? argument.size() : slash + 1;
  }
  int month = 12, day = 24, year = 2026;
  if (!fields[4].empty() && std::sscanf(fields[4].c_str(), "%d-%d-%d", &month, &day, &year) != 3) {
    std::fprintf(stderr, "write_mailbox: '%s' is no MM-DD-YYYY date\n", fields[4].c_str());
    return false;
  }
  message->from = fields[0];
  message->subject = fields[1];
  message->flags = static_cast<WORD>(std::atoi(fields[2].c_str()));
  message->is_new = static_cast<WORD>(std::atoi(fields[3].c_str()));
  message->date = MakeMailDate(year, month, day);
  message->text = fields[5];
  return true;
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
    std::fprintf(stderr,
                 "usage: write_mailbox DRIVE_C_FOLDER OWNER ([--streams [--password PASSWORD]] MESSAGE... | "
                 "--index-only N)\n");
    return 2;
  }
  setenv("TALVO_DRIVE_C", argv[1], 1);
  platform::dos::ReloadDriveSettings();
  int at = 3;
  const bool index_only = argc == 5 && std::strcmp(argv[3], "--index-only") == 0;
  const bool streams = argc > at && std::strcmp(argv[at], "--streams") == 0;
  if (streams) ++at;
  const char* password = nullptr;
  if (streams && argc > at + 1 && std::strcmp(argv[at], "--password") == 0) {
    password = argv[at + 1];
    at += 2;
  }
  MailboxSlot* slot = OpenMailbox(argv[2], "C:\\MAIL", true);
  if (slot == nullptr) return 1;
  bool ok = true;
  if (index_only) ok = WriteEntriesOnly(slot, static_cast<DWORD>(std::atol(argv[4])));
  for (; at < argc && ok && !index_only; ++at) {
    Message message;
    ok = ParseMessage(argv[at], &message);
    if (ok && !streams && !message.text.empty()) {
      std::fprintf(stderr, "write_mailbox: a text is written only with --streams\n");
      ok = false;
    }
    ok = ok && Add(slot, message, streams, password);
  }
  MailboxClose(slot, false);
  return ok ? 0 : 1;
}

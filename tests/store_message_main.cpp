// Stores whole messages in a mailbox, as a client that received them would, for the end-to-end
// tests that read them:
//   store_message DRIVE_C_FOLDER OWNER FROM SUBJECT FLAGS BODY [PASSWORD]
// The message goes to OWNER's mailbox C:\MAIL\OWNER on the host folder given as drive C:,
// created when missing, as a new message written as one message stream through the stream
// writer. FLAGS are the message flags in decimal (class in bits 0-1, 8 certified, 256 no
// forward, 512 no reply); "\n" in BODY becomes CR LF; a PASSWORD enciphers the body.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/cipher.h"
#include "compose/outgoing_message.h"
#include "dispatcher/transfer_channel.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_record.h"
#include "mailbox/message_writer.h"
#include "platform/dos/drives.h"

namespace {

std::string WithCrLf(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '\\' && c[1] == 'n') {
      out += "\r\n";
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

bool Store(MailboxSlot* slot, MessageRecord* record) {
  if (AddMessage(slot) < 0) return false;
  PrepareCipher(record->cipher_mode, record->password, &writing_cipher);
  const TransferChannel channel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)};
  bool ok = WriteMessageStreamRecords(channel, record, CurrentMailTime(), CurrentMailDate()) == 0;
  IndexRecord index{};
  MakeIndexRecord(*record, &index);
  // Without its index record the message file is dropped when the slot closes.
  ok = ok && WriteIndexRecord(slot, index) == 0;
  CloseMessageFile(slot);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: store_message DRIVE_C_FOLDER OWNER FROM SUBJECT FLAGS BODY [PASSWORD]\n");
    return 2;
  }
  setenv("TALVO_DRIVE_C", argv[1], 1);
  platform::dos::ReloadDriveSettings();
  MessageRecord record;
  InitMessageRecord(&record);
  std::snprintf(record.to_name, sizeof record.to_name, "%s", argv[2]);
  std::snprintf(record.from_name, sizeof record.from_name, "%s", argv[3]);
  std::snprintf(record.subject, sizeof record.subject, "%s", argv[4]);
  record.flags = static_cast<WORD>(std::atoi(argv[5]));
  const std::string body = WithCrLf(argv[6]);
  if (SetMessageBody(&record, body.c_str(), body.size()) != 0) return 1;
  if (argc == 8) {
    std::snprintf(record.password, sizeof record.password, "%s", argv[7]);
    record.cipher_mode = CIPHER_MODE_CHAINED;
  }
  MailboxSlot* slot = OpenMailbox(argv[2], "C:\\MAIL", true);
  if (slot == nullptr) return 1;
  const bool ok = Store(slot, &record);
  MailboxClose(slot, false);
  ReleaseMessageRecord(&record);
  return ok ? 0 : 1;
}

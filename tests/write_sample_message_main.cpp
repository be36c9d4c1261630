// Writes the sample message files the end-to-end tests dump: DIR/plain.msg and
// DIR/secured.msg (password "Orchid"), both with a text attachment and a clipboard object.
#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <fstream>
#include <string>

#include "cipher/cipher.h"
#include "mailbox/message_record.h"
#include "mailbox/message_writer.h"
#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "platform/dos/drives.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"

namespace {

// Copies the terminator as well, so "ALICE" takes 6 bytes. The block is locked only for the copy,
// and the caller takes over the handle.
HGLOBAL TextBlock(const char* text) {
  const size_t length = std::strlen(text);
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length + 1));
  std::memcpy(LockBlock(block), text, length + 1);
  UnlockBlock(block);
  return block;
}

// `directory` must be the folder that main mapped to drive Y:, since the same files are written
// here by host path and named below by DOS path.
bool WriteSample(const std::string& directory, const char* file_name, const char* password) {
  const std::string attachment_path = directory + "/notes.txt";
  const std::string object_path = directory + "/object.dat";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // message writer runs.
  std::ofstream(attachment_path, std::ios::binary) << "attachment bytes\r\n";
  std::ofstream(object_path, std::ios::binary) << "OBJECT";

  MessageRecord record;
  InitMessageRecord(&record);
  std::strcpy(record.to_name, "BOB");
  std::strcpy(record.from_name, "ALICE");
  std::strcpy(record.subject, "Caf\xE9 menu");
  record.flags = MSGF_PRIORITY | 1;
  record.recipients = TextBlock("HUB:BOB");
  record.to_list = TextBlock("HUB:BOB");
  record.sender_text = TextBlock("ALICE");
  record.body = TextBlock("Soup of the day.\r\nSecond line.");
  // Counts the text without its terminator: 30 here, while the block holds 31 bytes.
  record.body_length = static_cast<WORD>(std::strlen("Soup of the day.\r\nSecond line."));
  if (password != nullptr) {
    std::strcpy(record.password, password);
    record.cipher_mode = 1;
  }

  record.attachment_count = 1;
  record.attachments = AllocBlock(sizeof(AttachmentEntry));
  auto* attachment = static_cast<AttachmentEntry*>(LockBlock(record.attachments));
  std::strcpy(attachment->name, "NOTES.TXT");
  std::strncpy(attachment->path, "Y:\\NOTES.TXT", sizeof attachment->path - 1);
  UnlockBlock(record.attachments);

  record.object_count = 1;
  record.objects = AllocBlock(sizeof(ObjectEntry));
  auto* object = static_cast<ObjectEntry*>(LockBlock(record.objects));
  bytes::PutText(object->descriptor + kObjectName, kObjectNameSize, "MENU(Text)");
  bytes::PutText(object->descriptor + kObjectKindField, kObjectKindSize, kObjectKind);
  bytes::PutText(object->descriptor + kObjectSystemField, kObjectSystemSize, kObjectSystem);
  // Must equal the length of the "OBJECT" data written to object.dat above.
  bytes::PutU32(object->descriptor + kObjectDataSize, 6);
  std::strncpy(object->data_path, "Y:\\OBJECT.DAT", sizeof object->data_path - 1);
  UnlockBlock(record.objects);

  // Sets up the shared writing_cipher from this record, so it must run after the password and mode
  // are set and before the stream is written.
  PrepareCipher(record.cipher_mode, record.password, &writing_cipher);
  // Also empties a file left by an earlier run, so no old bytes can remain after a shorter new
  // stream.
  std::ofstream(directory + "/" + file_name, std::ios::binary | std::ios::trunc);  // the host name's case
  const int handle = DosOpen((std::string("Y:\\") + file_name).c_str(), kOpenShared);
  // A failed open gives -1 without calling the writer. The time and date are constants, not the
  // clock, so each run passes the same values.
  const int result = handle < 0 ? -1
                                : WriteMessageStreamRecords(TransferChannel{CHANNEL_FILE, static_cast<WORD>(handle)}, &record,
                                                            0x0D2D0000u, (91u << 24) | (12u << 16) | (30u << 8));
  if (handle >= 0) DosClose(handle);
  // Reached on failure too, so the record is released on both paths.
  ReleaseMessageRecord(&record);
  return result == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_message DIR\n");
    return 1;
  }
  // The directory is drive Y: for the client's file services.
  setenv("TALVO_DRIVE_Y", argv[1], 1);
  // Must follow the setenv, so that the reload finds the new drive Y: setting.
  platform::dos::ReloadDriveSettings();
  if (!WriteSample(argv[1], "plain.msg", nullptr) || !WriteSample(argv[1], "secured.msg", "Orchid")) {
    std::fprintf(stderr, "write_sample_message: could not write the samples\n");
    return 1;
  }
  return 0;
}

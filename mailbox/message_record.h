// The message in memory: fixed names, subject, flags, time and date, and handles to the global
// blocks that hold the variable parts. Every handle owns its block.
#pragma once

#include <cstdint>

#include "mailbox/mail_date.h"
#include "platform/kernel/types.h"

constexpr size_t kMailNameSize = 24;         // 23 characters and NUL
constexpr size_t kSubjectSize = 30;          // 29 characters and NUL
constexpr size_t kMessagePasswordSize = 17;  // the encryption password: 16 characters and NUL
constexpr size_t kPathSize = 72;             // 71 characters and NUL

// The message flags word (also in the H record and the index record).
constexpr WORD MSGF_CLASS = 0x0003;
constexpr WORD MSGF_BULK = 0x0004;
constexpr WORD MSGF_CERTIFIED = 0x0008;
constexpr WORD MSGF_SECURE = 0x0010;
constexpr WORD MSGF_PRIORITY = 0x0020;
constexpr WORD MSGF_COPY_CC = 0x0040;
constexpr WORD MSGF_COPY_BCC = 0x0080;
constexpr WORD MSGF_NO_FORWARD = 0x0100;
constexpr WORD MSGF_NO_REPLY = 0x0200;
constexpr WORD MSGF_COPY_KIND = MSGF_COPY_CC | MSGF_COPY_BCC;

// Where a stored attachment lies: the P record inside a message of a mailbox.
struct StoredAttachment {
  char mailbox_name[kMailNameSize];
  WORD message_index;
  DWORD record_offset;  // of the P record's 6-byte header in the message file
};

struct AttachmentEntry {
  WORD stored;  // 1: inside a message of a mailbox; 0: a disk file
  char name[14];
  DWORD size;
  union {
    char path[kPathSize];  // a disk file
    StoredAttachment in_mailbox;
  };
};

constexpr size_t kObjectDescriptorSize = 144;
constexpr size_t kObjectPathSize = 74;

struct ObjectEntry {
  BYTE descriptor[kObjectDescriptorSize];  // the O record's descriptor as it is written
  char data_path[kObjectPathSize];         // the temporary file with the object's data
};

struct MessageRecord {
  char to_name[kMailNameSize];
  char from_name[kMailNameSize];
  char subject[kSubjectSize];
  HGLOBAL body;
  char password[kMessagePasswordSize];
  WORD cipher_mode;
  HGLOBAL recipients;
  HGLOBAL sender_text;
  HGLOBAL to_list;
  HGLOBAL cc_list;
  HGLOBAL bcc_list;
  HGLOBAL attachments;  // attachment_count AttachmentEntry elements
  HGLOBAL objects;      // object_count ObjectEntry elements
  HGLOBAL trail;
  WORD body_length;
  int16_t attachment_count;
  int16_t object_count;
  WORD flags;
  WORD blind_list_kept;
  WORD keep_copy;
  MailTime time;
  MailDate date;
};

// Empty names, subject and password, no blocks, counts 0, flags 1 (second class).
void InitMessageRecord(MessageRecord* record);
// Frees every block the record holds and sets its handles to 0. Counts and lengths stay; the
// object entries' temporary files are left for their owner to delete.
void ReleaseMessageRecord(MessageRecord* record);

// The message stream on disk and on the wire: tagged records, each a 6-byte header (tag,
// flags, 32-bit body length, little-endian) followed by its body.
#pragma once

#include <cstddef>

#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr size_t kStreamHeaderSize = 6;
constexpr size_t kHeaderBodySize = 94;            // the H record's body
constexpr size_t kAttachmentDescriptorSize = 68;  // the start of a P record's body
constexpr size_t kCheckValueSize = 4;             // the A record's body
constexpr BYTE STREAMF_ENCIPHERED = 0x80;         // flags bit 7: the body is enciphered

constexpr char kOriginatingSystem[] = "MSDOS";
constexpr char kObjectKind[] = "CLIPBOARD";
constexpr char kObjectSystem[] = "MSWINDOWS";

// Offsets inside the H body.
constexpr size_t kHeaderSubject = 0;
constexpr size_t kHeaderToName = 30;
constexpr size_t kHeaderFromName = 54;
constexpr size_t kHeaderTime = 78;
constexpr size_t kHeaderDate = 82;
constexpr size_t kHeaderFlags = 90;

// Offsets inside the P descriptor.
constexpr size_t kAttachmentName = 0;
constexpr size_t kAttachmentNameSize = 30;
constexpr size_t kAttachmentSystem = 32;
constexpr size_t kAttachmentSystemSize = 16;
constexpr size_t kAttachmentTime = 48;
constexpr size_t kAttachmentDate = 52;
constexpr size_t kAttachmentSize = 64;

// Offsets inside the O descriptor.
constexpr size_t kObjectName = 0;
constexpr size_t kObjectNameSize = 64;
constexpr size_t kObjectKindField = 64;
constexpr size_t kObjectKindSize = 26;
constexpr size_t kObjectSystemField = 90;
constexpr size_t kObjectSystemSize = 28;
constexpr size_t kObjectDataSize = 118;

struct StreamHeader {
  char tag = 0;
  BYTE flags = 0;
  DWORD length = 0;
};

void EncodeStreamHeader(const StreamHeader& header, BYTE out[kStreamHeaderSize]);
StreamHeader DecodeStreamHeader(const BYTE in[kStreamHeaderSize]);

// The H body's fields, as the reader takes them into a record.
struct HeaderFields {
  char subject[kSubjectSize];
  char to_name[kMailNameSize];
  char from_name[kMailNameSize];
  MailTime time;
  MailDate date;
  WORD flags;
};

HeaderFields DecodeHeaderBody(const BYTE body[kHeaderBodySize]);
void EncodeHeaderBody(const HeaderFields& fields, BYTE body[kHeaderBodySize]);
// Copies the H fields into the record: the to name only when the record has none yet.
void TakeHeaderFields(const HeaderFields& fields, MessageRecord* record);
// The addressee of a recipients text: its leading part up to the first '"' or ':', at most
// 23 characters. `text` need not be terminated within `size` bytes.
void AddresseeOfRecipients(const char* text, size_t size, char to_name[kMailNameSize]);

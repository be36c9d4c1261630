/*
 * Converts stream headers and H bodies between structs and bytes at fixed offsets, so struct
 * padding never reaches the stream. Each encoder and its decoder must agree on the offsets.
 * Decoded H fields then go into a message record, whose to name can also be cut from a recipients
 * text.
 */
#include "mailbox/stream_layout.h"

#include <cstring>

#include "platform/kernel/bytes.h"

void EncodeStreamHeader(const StreamHeader& header, BYTE out[kStreamHeaderSize]) {
  out[0] = static_cast<BYTE>(header.tag);
  out[1] = header.flags;
  // An H record's header with no flags and a length of 94 is 48 00 5E 00 00 00.
  bytes::PutU32(out + 2, header.length);
}

StreamHeader DecodeStreamHeader(const BYTE in[kStreamHeaderSize]) {
  return StreamHeader{static_cast<char>(in[0]), in[1], bytes::GetU32(in + 2)};
}

HeaderFields DecodeHeaderBody(const BYTE body[kHeaderBodySize]) {
  HeaderFields fields{};
  bytes::GetText(body + kHeaderSubject, kSubjectSize, fields.subject, sizeof fields.subject);
  bytes::GetText(body + kHeaderToName, kMailNameSize, fields.to_name, sizeof fields.to_name);
  bytes::GetText(body + kHeaderFromName, kMailNameSize, fields.from_name, sizeof fields.from_name);
  fields.time = bytes::GetU32(body + kHeaderTime);
  fields.date = bytes::GetU32(body + kHeaderDate);
  fields.flags = bytes::GetU16(body + kHeaderFlags);
  return fields;
}

void EncodeHeaderBody(const HeaderFields& fields, BYTE body[kHeaderBodySize]) {
  // No field covers bytes 86 to 89 and 92 to 93, so zeroing keeps leftover memory out of the
  // stream.
  std::memset(body, 0, kHeaderBodySize);
  bytes::PutText(body + kHeaderSubject, kSubjectSize, fields.subject);
  bytes::PutText(body + kHeaderToName, kMailNameSize, fields.to_name);
  bytes::PutText(body + kHeaderFromName, kMailNameSize, fields.from_name);
  bytes::PutU32(body + kHeaderTime, fields.time);
  bytes::PutU32(body + kHeaderDate, fields.date);
  bytes::PutU16(body + kHeaderFlags, fields.flags);
}

void TakeHeaderFields(const HeaderFields& fields, MessageRecord* record) {
  if (record->to_name[0] == '\0') std::memcpy(record->to_name, fields.to_name, kMailNameSize);
  std::memcpy(record->subject, fields.subject, kSubjectSize);
  std::memcpy(record->from_name, fields.from_name, kMailNameSize);
  record->time = fields.time;
  record->date = fields.date;
  record->flags = fields.flags;
}

void AddresseeOfRecipients(const char* text, size_t size, char to_name[kMailNameSize]) {
  size_t length = 0;
  // The size test comes first, so an unterminated text is not read past its end. BOB:X gives BOB,
  // a leading quote or colon gives an empty name, and stopping at 23 leaves room for the zero.
  while (length < size && length < kMailNameSize - 1 && text[length] != '\0' && text[length] != '"' &&
         text[length] != ':') {
    ++length;
  }
  std::memcpy(to_name, text, length);
  std::memset(to_name + length, 0, kMailNameSize - length);
}

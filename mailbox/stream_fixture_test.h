// Small helpers for the stream tests: building streams byte by byte, channels over memory
// files, and splitting a written stream back into its records.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mailbox/stream_channel.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"

namespace stream_fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes Header(char tag, uint8_t flags, uint32_t length) {
  Bytes out(kStreamHeaderSize);
  EncodeStreamHeader(StreamHeader{tag, flags, length}, out.data());
  return out;
}

// A stream assembled record by record.
struct StreamBytes {
  Bytes bytes;
  StreamBytes& Raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  StreamBytes& Record(char tag, const Bytes& body, uint8_t flags = 0) {
    Raw(Header(tag, flags, static_cast<uint32_t>(body.size())));
    return Raw(body);
  }
  StreamBytes& Text(char tag, const std::string& text) {
    Bytes body(text.begin(), text.end());
    body.push_back(0);
    return Record(tag, body);
  }
  StreamBytes& End() { return Raw(Header('E', 0, 0)); }
};

inline Bytes HeaderBody(const char* subject, const char* to, const char* from, uint32_t time, uint32_t date,
                        uint16_t flags) {
  HeaderFields fields{};
  bytes::PutText(reinterpret_cast<uint8_t*>(fields.subject), sizeof fields.subject, subject);
  bytes::PutText(reinterpret_cast<uint8_t*>(fields.to_name), sizeof fields.to_name, to);
  bytes::PutText(reinterpret_cast<uint8_t*>(fields.from_name), sizeof fields.from_name, from);
  fields.time = time;
  fields.date = date;
  fields.flags = flags;
  Bytes body(kHeaderBodySize);
  EncodeHeaderBody(fields, body.data());
  return body;
}

inline Bytes AttachmentDescriptor(const char* name, uint32_t size) {
  Bytes body(kAttachmentDescriptorSize);
  bytes::PutText(body.data() + kAttachmentName, kAttachmentNameSize, name);
  bytes::PutText(body.data() + kAttachmentSystem, kAttachmentSystemSize, kOriginatingSystem);
  bytes::PutU32(body.data() + kAttachmentSize, size);
  return body;
}

// A memory file holding `contents`, positioned at its start; closed with the object.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& contents = {}) : descriptor_(memfd_create("stream", 0)) {
    EXPECT_GE(descriptor_, 0);
    if (!contents.empty()) { EXPECT_EQ(write(descriptor_, contents.data(), contents.size()), static_cast<ssize_t>(contents.size())); }
    lseek(descriptor_, 0, SEEK_SET);
  }
  ~MemoryFile() { close(descriptor_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  StreamChannel Channel(WORD kind = CHANNEL_FILE) const { return ChannelOverDescriptor(kind, descriptor_); }
  Bytes Contents() const {
    Bytes out(static_cast<size_t>(lseek(descriptor_, 0, SEEK_END)));
    if (!out.empty()) { EXPECT_EQ(pread(descriptor_, out.data(), out.size(), 0), static_cast<ssize_t>(out.size())); }
    return out;
  }

 private:
  int descriptor_;
};

struct ParsedRecord {
  char tag;
  uint8_t flags;
  uint32_t length;
  Bytes body;
};

// Splits a well-formed stream into its records (bodies cut at the end of the data).
inline std::vector<ParsedRecord> Parse(const Bytes& stream) {
  std::vector<ParsedRecord> records;
  size_t at = 0;
  while (at + kStreamHeaderSize <= stream.size()) {
    const StreamHeader header = DecodeStreamHeader(stream.data() + at);
    at += kStreamHeaderSize;
    const size_t take = std::min<size_t>(header.length, stream.size() - at);
    records.push_back({header.tag, header.flags, header.length, Bytes(stream.begin() + static_cast<long>(at),
                                                                      stream.begin() + static_cast<long>(at + take))});
    at += take;
  }
  return records;
}

inline std::string Tags(const std::vector<ParsedRecord>& records) {
  std::string tags;
  for (const ParsedRecord& record : records) tags += record.tag;
  return tags;
}

}  // namespace stream_fixture

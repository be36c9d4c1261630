// Small helpers for the stream tests: building streams byte by byte, channels over memory
// files, and splitting a written stream back into its records.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "platform/dos/drives.h"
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

// The host folder behind drive M:, made once per test program, where the stream tests keep
// their files so the channels reach them through the file services.
inline const std::string& ScratchDriveM() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-stream-XXXXXX").string();
    std::string made = mkdtemp(pattern.data());
    setenv("TALVO_DRIVE_M", made.c_str(), 1);
    platform::dos::ReloadDriveSettings();
    return made;
  }();
  if (platform::dos::DriveRoot(12).empty()) platform::dos::ReloadDriveSettings();
  return folder;
}

// A file on drive M: holding `contents`, open through the file services at its start; closed
// and removed with the object. `read_only` opens it for reading only.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& contents = {}, bool read_only = false) {
    static int serial = 0;
    name_ = "F" + std::to_string(++serial);
    host_ = ScratchDriveM() + "/" + name_;
    std::ofstream(host_, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()),
                                                  static_cast<std::streamsize>(contents.size()));
    handle_ = DosOpen(("M:\\" + name_).c_str(), read_only ? 32 : kOpenShared);
    EXPECT_GE(handle_, 0);
  }
  ~MemoryFile() {
    DosClose(handle_);
    std::remove(host_.c_str());
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  TransferChannel Channel() const { return TransferChannel{CHANNEL_FILE, static_cast<WORD>(handle_)}; }
  Bytes Contents() const {
    std::ifstream in(host_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string name_;
  std::string host_;
  int handle_ = -1;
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

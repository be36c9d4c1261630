/*
 * Reads and rebuilds records in a stream held whole in memory. FindRecord steps from header to
 * header (tag at byte 0, body length at byte 2, body from byte 6), and the readers and
 * WithRecordText rely on it to return only a body that lies inside the stream. Record and
 * TextRecord write the same layout, and NonDeliveryStream joins their results into a full message
 * in the order R, H, M, E.
 */
#include "transport/link/stream_records.h"

#include <time.h>

#include "platform/kernel/bytes.h"

namespace transport::link {

namespace {

constexpr size_t kHeaderBody = 94;

// Finds the first record of `tag`: its header's offset and its body length.
bool FindRecord(const std::string& stream, char tag, size_t* at, uint32_t* length) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(stream.data());
  size_t offset = 0;
  while (offset + 6 <= stream.size()) {
    uint32_t size = bytes::GetU32(data + offset + 2);
    // The search ends at the E record, so bytes behind it are not taken for records.
    if (stream[offset] == 'E') return false;
    // Compares with what is left instead of adding to the offset: a body that claims 100 bytes
    // with 40 left fails here. The loop condition keeps the subtraction from wrapping.
    if (size > stream.size() - offset - 6) return false;
    if (stream[offset] == tag) {
      *at = offset;
      *length = size;
      return true;
    }
    offset += 6 + size;
  }
  return false;
}

// A text field of the H record: at most size - 1 characters, as it is written, also when a
// hostile stream leaves it unterminated.
std::string Field(const uint8_t* field, size_t size) {
  char text[32];
  bytes::GetText(field, size - 1, text, sizeof text);
  return text;
}

std::string Record(char tag, const std::string& body) {
  std::string record(6, '\0');
  record[0] = tag;
  bytes::PutU32(reinterpret_cast<uint8_t*>(record.data()) + 2, static_cast<uint32_t>(body.size()));
  return record + body;
}

}  // namespace

// The NUL counts in the body length: "ANN" is written with length 4.
std::string TextRecord(char tag, const std::string& text) { return Record(tag, text + std::string(1, '\0')); }

bool StreamRoute(const std::string& stream, std::string* route) {
  size_t at;
  uint32_t length;
  if (!FindRecord(stream, 'R', &at, &length)) return false;
  *route = stream.substr(at + 6, length);
  size_t nul = route->find('\0');
  if (nul != std::string::npos) route->resize(nul);
  return true;
}

bool StreamSender(const std::string& stream, std::string* from, std::string* subject) {
  size_t at;
  uint32_t length;
  // The length check covers the fixed offsets read below, the last of them byte 77 of the body.
  if (!FindRecord(stream, 'H', &at, &length) || length < kHeaderBody) return false;
  const uint8_t* body = reinterpret_cast<const uint8_t*>(stream.data()) + at + 6;
  *subject = Field(body, 30);
  *from = Field(body + 54, 24);
  return true;
}

std::string WithRecordText(const std::string& stream, char tag, const std::string& text) {
  size_t at;
  uint32_t length;
  if (!FindRecord(stream, tag, &at, &length)) return stream;
  // The record is built anew, so its length follows the new text and its second header byte
  // becomes 0.
  return stream.substr(0, at) + TextRecord(tag, text) + stream.substr(at + 6 + length);
}

std::string WithRoute(const std::string& stream, const std::string& route) {
  return WithRecordText(stream, 'R', route);
}

std::string NonDeliveryStream(const std::string& user, const std::string& subject, const std::string& text,
                              int64_t unix_time) {
  time_t seconds = static_cast<time_t>(unix_time);
  struct tm local;
  localtime_r(&seconds, &local);
  uint8_t header[kHeaderBody] = {};
  bytes::PutText(header, 30, subject.substr(0, 29).c_str());
  bytes::PutText(header + 30, 24, user.c_str());
  bytes::PutText(header + 54, 24, "POSTMASTER");
  // One byte each for hour, minute and second, then a zero byte: 13:05:09 gives 0x0D050900.
  bytes::PutU32(header + 78, static_cast<uint32_t>((local.tm_hour * 256 + local.tm_min) << 16 | (local.tm_sec * 256)));
  // The year counts from 1900, and tm_mon from 0, hence the 1. Tuesday, 5 March 2024 gives
  // 0x7C030502, with the weekday in the last byte.
  bytes::PutU32(header + 82, static_cast<uint32_t>((local.tm_year * 256 + local.tm_mon + 1) << 16 |
                                                   (local.tm_mday * 256 + local.tm_wday)));
  bytes::PutU16(header + 90, 1);  // second class, nothing else
  std::string stream = TextRecord('R', user);
  stream += Record('H', std::string(reinterpret_cast<const char*>(header), sizeof header));
  stream += TextRecord('M', text);
  stream += Record('E', "");
  return stream;
}

}  // namespace transport::link

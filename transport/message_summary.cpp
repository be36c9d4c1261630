/*
 * Finds the first H record with a full body by reading record headers at computed offsets, then
 * copies three fixed fields out of it. The summary is written only once that body has been read,
 * so a false result leaves it as it was.
 */
#include "transport/message_summary.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/kernel/bytes.h"
#include "transport/files.h"

namespace transport {

namespace {

constexpr size_t kHeaderBody = 94;
constexpr int kRecordLimit = 64;  // the H record comes early; a stream without one is given up

bool ReadAt(int fd, uint8_t* out, size_t size, off_t at) {
  size_t total = 0;
  while (total < size) {
    // pread may return fewer bytes than asked, so the rest is asked for again; the end of the file
    // or an error fails the read.
    ssize_t got = ::pread(fd, out + total, size - total, at + static_cast<off_t>(total));
    if (got <= 0) return false;
    total += static_cast<size_t>(got);
  }
  return true;
}

std::string Text(const uint8_t* field, size_t size) {
  char text[32];
  bytes::GetText(field, size, text, sizeof text);
  return text;
}

}  // namespace

bool ReadMessageSummary(const std::string& path, MessageSummary* summary) {
  Fd fd = platform::host::OpenRegular(path, O_RDONLY);
  if (!fd.valid()) return false;
  off_t at = 0;
  for (int record = 0; record < kRecordLimit; ++record) {
    uint8_t header[6];
    if (!ReadAt(fd.get(), header, sizeof header, at)) return false;
    uint32_t length = bytes::GetU32(header + 2);
    if (header[0] == 'E') return false;
    // An H record with a shorter body is stepped over like other records.
    if (header[0] == 'H' && length >= kHeaderBody) {
      uint8_t body[kHeaderBody];
      if (!ReadAt(fd.get(), body, sizeof body, at + 6)) return false;
      summary->subject = Text(body, 30);
      summary->to = Text(body + 30, 24);
      summary->from = Text(body + 54, 24);
      return true;
    }
    // The length is widened before it is added, so a large value does not wrap in 32 bits.
    at += 6 + static_cast<off_t>(length);
  }
  return false;
}

}  // namespace transport

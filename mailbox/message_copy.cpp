#include "mailbox/message_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mailbox/stream_layout.h"

namespace {

// A write that fails or takes nothing ends the copy with a negative result.
int WriteFailure(StreamChannel* destination, int result) {
  if (destination->kind == CHANNEL_DISCARD) return 0;
  if (result < 0) return result;
  return result == 0 ? -1200 : 0;
}

// Copies `length` body bytes; 0, also when the source ends early, or a failed write's result.
int CopyBody(StreamChannel* source, StreamChannel* destination, DWORD length) {
  const DWORD written_before = destination->position;
  DWORD moved = 0;
  const int result = StreamCopy(source, destination, length, 0, 0, &moved);
  if (destination->kind != CHANNEL_DISCARD && destination->position - written_before != moved) {
    return result < 0 ? result : -1200;
  }
  return 0;
}

int WriteHeader(StreamChannel* destination, const StreamHeader& header) {
  BYTE raw[kStreamHeaderSize];
  EncodeStreamHeader(header, raw);
  return WriteFailure(destination, StreamWrite(destination, raw, kStreamHeaderSize, 0));
}

// Writes the leading bytes read from the source: header (with `length`) and body.
int WriteLeading(StreamChannel* destination, StreamHeader header, const BYTE* body, DWORD length) {
  header.length = length;
  if (int failed = WriteHeader(destination, header); failed < 0) return failed;
  if (length == 0) return 0;
  return WriteFailure(destination, StreamWrite(destination, body, static_cast<WORD>(length), 0));
}

}  // namespace

int CopyMessageStream(MessageRecord* record, StreamChannel* source, StreamChannel* destination) {
  for (;;) {
    BYTE raw[kStreamHeaderSize];
    if (StreamRead(source, raw, kStreamHeaderSize, 0) != static_cast<int>(kStreamHeaderSize)) return 0;
    const StreamHeader header = DecodeStreamHeader(raw);
    int failed = 0;
    switch (header.tag) {
      case 'E': return WriteHeader(destination, header);
      case 'H': {
        // Only the 94 bytes of the header body travel on; the header says so, which keeps
        // the copied stream consistent when the source carried more.
        BYTE body[kHeaderBodySize];
        const DWORD got = StreamReadLeading(source, header.length, 0, body, sizeof body);
        failed = WriteLeading(destination, header, body, got);
        if (failed == 0) TakeHeaderFields(DecodeHeaderBody(body), record);
        break;
      }
      case 'R': {
        // The addressee comes from the first bytes; the rest of the text is copied in chunks.
        char leading[kMailNameSize] = {};
        const WORD wanted = static_cast<WORD>(std::min<DWORD>(header.length, sizeof leading));
        const int got = wanted == 0 ? 0 : StreamRead(source, leading, wanted, 0);
        failed = WriteHeader(destination, header);
        if (failed == 0 && got > 0) {
          failed = WriteFailure(destination, StreamWrite(destination, leading, static_cast<WORD>(got), 0));
        }
        if (failed == 0 && got == wanted) failed = CopyBody(source, destination, header.length - wanted);
        if (failed == 0) AddresseeOfRecipients(leading, got > 0 ? static_cast<size_t>(got) : 0, record->to_name);
        break;
      }
      case 'P':
        if (record->attachment_count < INT16_MAX) ++record->attachment_count;
        [[fallthrough]];
      default:
        failed = WriteHeader(destination, header);
        if (failed == 0) failed = CopyBody(source, destination, header.length);
        break;
    }
    if (failed < 0) return failed;
  }
}

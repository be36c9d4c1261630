#include "mailbox/message_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mailbox/stream_layout.h"

namespace {

// A write that fails or takes nothing ends the copy with a negative result.
int WriteFailure(TransferChannel destination, int result) {
  if (destination.kind == CHANNEL_DISCARD) return 0;
  if (result < 0) return result;
  return result == 0 ? -1200 : 0;
}

// Copies `length` body bytes; 0, also when the source ends early, or a failed write's result.
int CopyBody(TransferChannel source, TransferChannel destination, DWORD length) {
  const int result = ChannelCopy(source, destination, length, 0, 0);
  return result < 0 ? result : 0;
}

int WriteHeader(TransferChannel destination, const StreamHeader& header) {
  BYTE raw[kStreamHeaderSize];
  EncodeStreamHeader(header, raw);
  return WriteFailure(destination, ChannelWrite(destination, raw, kStreamHeaderSize, 0));
}

// Writes the leading bytes read from the source: header (with `length`) and body.
int WriteLeading(TransferChannel destination, StreamHeader header, const BYTE* body, DWORD length) {
  header.length = length;
  if (int failed = WriteHeader(destination, header); failed < 0) return failed;
  if (length == 0) return 0;
  return WriteFailure(destination, ChannelWrite(destination, body, static_cast<WORD>(length), 0));
}

}  // namespace

int CopyMessageStream(MessageRecord* record, TransferChannel source, TransferChannel destination) {
  for (;;) {
    BYTE raw[kStreamHeaderSize];
    if (ChannelRead(source, raw, kStreamHeaderSize, 0) != static_cast<int>(kStreamHeaderSize)) return 0;
    const StreamHeader header = DecodeStreamHeader(raw);
    int failed = 0;
    switch (header.tag) {
      case 'E': return WriteHeader(destination, header);
      case 'H': {
        // Only the 94 bytes of the header body travel on; the header says so, which keeps
        // the copied stream consistent when the source carried more.
        BYTE body[kHeaderBodySize];
        const DWORD got = ChannelReadLeading(source, header.length, 0, body, sizeof body);
        failed = WriteLeading(destination, header, body, got);
        if (failed == 0) TakeHeaderFields(DecodeHeaderBody(body), record);
        break;
      }
      case 'R': {
        // The addressee comes from the first bytes; the rest of the text is copied in chunks.
        char leading[kMailNameSize] = {};
        const WORD wanted = static_cast<WORD>(std::min<DWORD>(header.length, sizeof leading));
        const int got = wanted == 0 ? 0 : ChannelRead(source, leading, wanted, 0);
        failed = WriteHeader(destination, header);
        if (failed == 0 && got > 0) {
          failed = WriteFailure(destination, ChannelWrite(destination, leading, static_cast<WORD>(got), 0));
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

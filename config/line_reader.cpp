#include "config/line_reader.h"

#include "files/file_services.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr int kBufferSize = 512;
constexpr char kCtrlZ = 26;

HGLOBAL buffer_block = 0;
int filled = 0;     // bytes in the buffer
int position = 0;   // next byte to take
bool at_end = false;
bool read_failed = false;
// A line ended by a carriage return; a line feed right after it belongs to that line end,
// also when it comes with the next refill or the next call.
bool after_carriage_return = false;

// Takes the next byte of the buffer at `bytes` (locked by the caller) into `c`, refilling it;
// false at the end of the file (or when a read fails, which the reporting read has shown).
bool NextByte(int handle, char* bytes, char* c) {
  if (position == filled) {
    if (at_end) return false;
    int count = FsRead(handle, bytes, kBufferSize);
    if (count < 0) {
      read_failed = true;
      count = 0;
    }
    if (count < kBufferSize) {
      at_end = true;
      if (count > 0 && bytes[count - 1] == kCtrlZ) --count;
    }
    filled = count;
    position = 0;
    if (filled == 0) return false;
  }
  *c = bytes[position++];
  return true;
}

}  // namespace

int OpenLineReader() {
  buffer_block = AllocBlock(kBufferSize);
  if (buffer_block == 0) {
    ReportError(0, -500);
    return -1;
  }
  filled = position = 0;
  at_end = false;
  read_failed = false;
  after_carriage_return = false;
  return 0;
}

int ReadLine(int handle, char* buffer, int size) {
  auto* bytes = static_cast<char*>(LockBlock(buffer_block));
  int length = 0;
  bool read_any = false;
  bool dropping = false;
  char c;
  while (bytes != nullptr && NextByte(handle, bytes, &c)) {
    const bool line_feed_of_last_end = after_carriage_return && c == '\n';
    after_carriage_return = false;
    if (line_feed_of_last_end) continue;
    read_any = true;
    if (c == '\r' || c == '\n') {
      after_carriage_return = c == '\r';
      buffer[length] = '\0';
      UnlockBlock(buffer_block);
      return length;
    }
    if (length < size - 1) {
      buffer[length++] = c;
    } else {
      dropping = true;
    }
  }
  if (bytes != nullptr) UnlockBlock(buffer_block);
  buffer[length] = '\0';
  if (!read_any || length == 0 || dropping) return -1280;
  return length;
}

void CloseLineReader() { FreeBlock(&buffer_block); }

bool LineReaderFailed() { return read_failed; }

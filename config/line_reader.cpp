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

// Takes the next byte into `c`; false at the end of the file (or when a read fails, which the
// reporting read has already shown).
bool NextByte(int handle, char* c) {
  if (position == filled) {
    if (at_end) return false;
    auto* bytes = static_cast<char*>(LockBlock(buffer_block));
    if (bytes == nullptr) return false;
    int count = FsRead(handle, bytes, kBufferSize);
    if (count < 0) {
      read_failed = true;
      count = 0;
    }
    if (count < kBufferSize) {
      at_end = true;
      if (count > 0 && bytes[count - 1] == kCtrlZ) --count;
    }
    UnlockBlock(buffer_block);
    filled = count;
    position = 0;
    if (filled == 0) return false;
  }
  auto* bytes = static_cast<char*>(LockBlock(buffer_block));
  *c = bytes[position++];
  UnlockBlock(buffer_block);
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
  return 0;
}

int ReadLine(int handle, char* buffer, int size) {
  int length = 0;
  bool read_any = false;
  bool dropping = false;
  char c;
  while (NextByte(handle, &c)) {
    read_any = true;
    if (c == '\n') continue;
    if (c == '\r') {
      buffer[length] = '\0';
      return length;
    }
    if (length < size - 1) {
      buffer[length++] = c;
    } else {
      dropping = true;
    }
  }
  buffer[length] = '\0';
  if (!read_any || length == 0 || dropping) return -1280;
  return length;
}

void CloseLineReader() { FreeBlock(&buffer_block); }

bool LineReaderFailed() { return read_failed; }

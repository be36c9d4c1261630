#include "files/line_io.h"

#include <cstring>

#include "files/dos_files.h"

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kControlZ = 26;
constexpr int kChunk = 512;

}  // namespace

int DosReadLine(int handle, char* buffer, int count) {
  int stored = 0;
  bool read_any = false;
  auto finish = [&](int result) {
    if (count > 0) buffer[stored] = '\0';
    return result;
  };
  // Read in chunks and give back what lies past the line's end, so the position is the one a
  // byte-at-a-time reader would leave.
  char chunk[kChunk];
  for (;;) {
    const int got = DosRead(handle, chunk, kChunk);
    if (got < 0) return finish(got);
    if (got == 0) return finish(read_any ? stored : FERR_END_OF_FILE);
    for (int i = 0; i < got; ++i) {
      const char c = chunk[i];
      int used = -1;  // bytes of this chunk that belong to the line, once it has ended
      if (c == kCarriageReturn) {
        if (i + 1 < got) {
          used = i + 2;  // the byte after it goes with it
        } else {
          char dropped;
          const int after = DosRead(handle, &dropped, 1);
          if (after < 0) return finish(after);
          return finish(stored);
        }
      } else if (c == kControlZ || c == kLineFeed) {
        used = i + 1;
      }
      if (used >= 0) {
        if (used < got) {
          LONG back = DosSeek(handle, used - got, 1);
          if (back < 0) return finish(back);
        }
        return finish(stored);
      }
      read_any = true;
      if (stored < count - 1) buffer[stored++] = c;
    }
  }
}

namespace {

// Writes all `count` bytes: a write that takes fewer (a full disk) is a failure, so no caller
// takes a cut line for a whole one.
int WriteWhole(int handle, const char* bytes, UINT count) {
  const int written = DosWrite(handle, bytes, count);
  if (written < 0) return written;
  return written == static_cast<int>(count) ? written : FERR_DISK_FULL;
}

}  // namespace

int DosWriteLine(int handle, const char* text) {
  // A text longer than one write can take goes out in pieces.
  size_t left = std::strlen(text);
  while (left > 0) {
    const UINT piece = static_cast<UINT>(left > 0xF000 ? 0xF000 : left);
    if (int written = WriteWhole(handle, text, piece); written < 0) return written;
    text += piece;
    left -= piece;
  }
  return WriteWhole(handle, "\r\n", 2);
}

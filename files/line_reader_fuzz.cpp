// Fuzz target: any file read line by line ends with -1280 after at most one line per byte,
// every line NUL-terminated within the buffer, and the file is left readable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/dos_files.h"
#include "files/line_io.h"
#include "platform/dos/scratch_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::dos::ScratchDrives drives;
  const int count = size > 0 ? 1 + data[0] % 200 : 80;
  int handle = DosCreate("C:\\FUZZ.TXT", 0);
  if (handle < 0) std::abort();
  for (size_t at = 0; at < size;) {
    const UINT piece = static_cast<UINT>(size - at > 60000 ? 60000 : size - at);
    if (DosWrite(handle, data + at, piece) != static_cast<int>(piece)) std::abort();
    at += piece;
  }
  if (DosSeek(handle, 0, 0) != 0) std::abort();
  std::vector<char> buffer(static_cast<size_t>(count) + 16, 'x');
  size_t lines = 0;
  for (;;) {
    const int result = DosReadLine(handle, buffer.data(), count);
    if (result == FERR_END_OF_FILE) break;
    if (result < 0 || result > count - 1) std::abort();
    if (buffer[static_cast<size_t>(result)] != '\0' || std::strlen(buffer.data()) > static_cast<size_t>(result)) std::abort();
    if (buffer[static_cast<size_t>(count)] != 'x') std::abort();  // nothing written past the buffer
    if (++lines > size) std::abort();                            // every line consumes a byte
  }
  if (DosSeek(handle, 0, 1) != static_cast<LONG>(size)) std::abort();  // the whole file was read
  DosClose(handle);
  return 0;
}

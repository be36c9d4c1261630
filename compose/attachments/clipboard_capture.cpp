/*
 * Writes what the open clipboard holds into an already open data file, one entry after another,
 * each a fixed-size header followed by its data. WriteClipboardFormats picks the writer for each
 * format, one for bitmaps and one for plain memory blocks, and both send their bytes through
 * WritePieces. Results have three meanings throughout: 0 is written, 1 is a format skipped with
 * nothing written, and a negative code is a failed write that ends the capture.
 */
#include "compose/attachments/clipboard_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/file_services.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/resources.h"
#include "shell/block_memory.h"
#include "shell/shell_state.h"

namespace {

constexpr UINT kFormatNameStrings = 5000;

// Every byte, in pieces of at most 32,768; a piece the disk takes only in part is a full disk.
int WritePieces(int handle, const char* path, const BYTE* data, DWORD count) {
  // 70,000 bytes go out as 32,768, 32,768 and 4,464; a count of 0 writes nothing and succeeds.
  while (count > 0) {
    const UINT piece = std::min<DWORD>(count, kBitmapPieceSize);
    const int written = FsWrite(handle, data, piece);
    if (written < 0) return written;
    if (static_cast<UINT>(written) != piece) return FsReportPath(FERR_DISK_FULL, path);
    data += piece;
    count -= piece;
  }
  return 0;
}

// The size in the header is that of the data alone; the header's own length is added only to the
// running total.
int WriteHeader(int handle, const char* path, UINT format, DWORD size) {
  FormatHeader header;
  header.format = static_cast<WORD>(format);
  ClipboardFormatName(format, header.name);
  header.size = size;
  BYTE raw[kFormatHeaderSize];
  EncodeFormatHeader(header, raw);
  return WritePieces(handle, path, raw, kFormatHeaderSize);
}

// A bitmap: its description and its bits as the system gives them. 1 when the bitmap cannot
// be had (nothing written).
int WriteBitmap(int handle, const char* path, UINT format, HBITMAP bitmap, DWORD* total) {
  BITMAP made{};
  if (bitmap == 0 || GetObject(bitmap, sizeof made, &made) == 0) return 1;
  BitmapDescription description;
  description.type = made.bmType;
  description.width = made.bmWidth;
  description.height = made.bmHeight;
  description.width_bytes = made.bmWidthBytes;
  description.planes = made.bmPlanes;
  description.bits_per_pixel = made.bmBitsPixel;
  const int64_t bits = BitmapBitsSize(description);
  if (bits < 0) return 1;
  // At least one byte is asked for, so a bitmap without bits still gets a block to lock.
  HGLOBAL block = AllocBlock(static_cast<DWORD>(std::max<int64_t>(bits, 1)));
  if (block == 0) return 1;
  auto* data = static_cast<BYTE*>(LockBlock(block));
  // The bits are fetched before the header is written. If they cannot be had, the file is
  // unchanged and the format can be skipped.
  const bool have = data != nullptr && GetBitmapBits(bitmap, static_cast<LONG>(bits), data) == bits;
  int result = 1;
  if (have) {
    const DWORD size = static_cast<DWORD>(kBitmapDescriptionSize + bits);
    BYTE raw[kBitmapDescriptionSize];
    EncodeBitmapDescription(description, raw);
    result = WriteHeader(handle, path, format, size);
    if (result == 0) result = WritePieces(handle, path, raw, kBitmapDescriptionSize);
    if (result == 0) result = WritePieces(handle, path, data, static_cast<DWORD>(bits));
    // The total grows only after all parts are on disk, so a failed entry is never counted.
    if (result == 0) *total += static_cast<DWORD>(kFormatHeaderSize) + size;
  }
  if (data != nullptr) UnlockBlock(block);
  FreeBlock(&block);
  return result;
}

// Any other format: the whole block the clipboard holds.
int WriteBlock(int handle, const char* path, UINT format, HGLOBAL block, DWORD* total) {
  if (block == 0) return 1;
  const DWORD size = GlobalSize(block);
  const auto* data = static_cast<const BYTE*>(GlobalLock(block));
  // An empty block may have no address; it still gets an entry, a header with size 0.
  if (data == nullptr && size > 0) return 1;
  int result = WriteHeader(handle, path, format, size);
  if (result == 0) result = WritePieces(handle, path, data, size);
  if (data != nullptr) GlobalUnlock(block);
  if (result == 0) *total += static_cast<DWORD>(kFormatHeaderSize) + size;
  return result;
}

}  // namespace

void ClipboardFormatName(UINT format, char name[kFormatNameSize]) {
  name[0] = '\0';
  if (format > kLastSystemFormat) {
    GetClipboardFormatName(format, name, static_cast<int>(kFormatNameSize));
  } else if (LoadString(instance, kFormatNameStrings + format, name, static_cast<int>(kFormatNameSize)) <= 0) {
    name[0] = '\0';
  }
}

UINT FirstCapturedFormat() {
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    if (format != kOwnerDisplayFormat) return format;
  return 0;
}

int WriteClipboardFormats(int handle, const char* path, DWORD* total) {
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    if (format == kOwnerDisplayFormat) continue;
    const HANDLE data = GetClipboardData(format);
    const int result = IsBitmapObjectFormat(format) ? WriteBitmap(handle, path, format, data, total)
                                                    : WriteBlock(handle, path, format, data, total);
    // Only a negative result stops the loop. A 1 means this format was not to be had, and the next
    // one is tried.
    if (result < 0) return result;
  }
  return 0;
}

/*
 * Takes stored attachments out of an open message file, starting at the file's current position. A
 * file is copied piece by piece through a buffer into an output that is committed only when
 * complete. A clipboard object is first loaded whole into memory, format by format, and only then
 * put onto the clipboard. Both paths read through the slot's mailbox channel in pieces that keep
 * to multiples of 4 bytes until the last one, as deciphering needs.
 */
#include "mailbox/attachment_extract.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/transfer_channel.h"
#include "files/file_services.h"
#include "mailbox/attachment_output.h"
#include "mailbox/object_data.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/names.h"
#include "platform/gdi/gdi.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr int kNoMemory = -500;
constexpr DWORD kFirstBufferSize = 30000;
constexpr DWORD kSmallestBuffer = 1024;
// Reads of an enciphered body go in multiples of 4 bytes, so it stays one chain.
constexpr DWORD kReadPiece = 16384;

TransferChannel ChannelOf(MailboxSlot* slot) { return TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}; }

// The object data of the record, handed out in any sizes while the file is read, and
// deciphered, in pieces of a multiple of 4 bytes as the data was enciphered.
class DataReader {
 public:
  // The size is the limit for the whole object: Refill never asks the channel for more than is
  // left of it.
  DataReader(TransferChannel channel, DWORD size, BYTE flag) : channel_(channel), unread_(size), flag_(flag) {}
  bool Read(BYTE* out, DWORD count) {
    while (count > 0) {
      // One request may span pieces: with 4 bytes left in the buffer and 10 wanted, 4 are copied,
      // the buffer is refilled and 6 follow.
      if (at_ == held_ && !Refill()) return false;
      const DWORD take = std::min<DWORD>(count, held_ - at_);
      std::memcpy(out, buffer_ + at_, take);
      at_ += take;
      out += take;
      count -= take;
    }
    return true;
  }

 private:
  bool Refill() {
    // Of 20,000 unread bytes the first piece is 16,384 and the second 3,616; only the final piece
    // may not be a multiple of 4.
    const WORD piece = static_cast<WORD>(std::min(unread_, kReadPiece));
    // A piece of 0 means the caller wants more than the object holds, which fails like a short
    // read.
    if (piece == 0 || ChannelRead(channel_, buffer_, piece, flag_) != piece) return false;
    unread_ -= piece;
    held_ = piece;
    at_ = 0;
    return true;
  }
  TransferChannel channel_;
  DWORD unread_;
  BYTE flag_;
  BYTE buffer_[kReadPiece];
  DWORD held_ = 0;
  DWORD at_ = 0;
};

// The copy buffer: a block as large as can be had, or the caller's own.
class CopyBuffer {
 public:
  CopyBuffer() {
    // Tries 30,000, 15,000, 7,500, 3,750 and 1,875 bytes; the next half, 937, ends the loop and
    // own_ is used.
    for (DWORD size = kFirstBufferSize; size > kSmallestBuffer; size /= 2) {
      block_ = AllocBlock(size);
      if (block_ != 0) {
        bytes_ = static_cast<BYTE*>(LockBlock(block_));
        // Rounded down to a multiple of 4, so 3,750 becomes 3,748 and each full read ends on an
        // enciphering boundary.
        size_ = size & ~DWORD{3};
        if (bytes_ != nullptr) return;
        FreeBlock(&block_);
      }
    }
    bytes_ = own_;
    size_ = sizeof own_;
  }
  ~CopyBuffer() {
    if (block_ != 0) {
      UnlockBlock(block_);
      FreeBlock(&block_);
    }
  }
  BYTE* bytes() { return bytes_; }
  DWORD size() const { return size_; }

 private:
  HGLOBAL block_ = 0;
  BYTE* bytes_ = nullptr;
  DWORD size_ = 0;
  BYTE own_[kSmallestBuffer];
};

}  // namespace

int ExtractFileAttachment(MailboxSlot* slot, const char* path, DWORD size, MailTime time, MailDate date,
                          BYTE decipher_flag) {
  AttachmentOutput output;
  if (const int opened = output.Open(path); opened < 0) return FsReportPath(opened, path);
  const TransferChannel channel = ChannelOf(slot);
  CopyBuffer buffer;
  // With a 30,000-byte buffer, 70,000 bytes go as 30,000, 30,000 and 10,000. A size of 0 skips the
  // loop and commits an empty file.
  for (DWORD remaining = size; remaining > 0;) {
    const WORD piece = static_cast<WORD>(std::min(remaining, buffer.size()));
    if (ChannelRead(channel, buffer.bytes(), piece, decipher_flag) != piece) {
      output.Abort();
      return ReportError(0, MERR_FORMAT);
    }
    if (const int written = output.Write(buffer.bytes(), piece); written < 0) {
      output.Abort();
      return FsReportPath(written, path);
    }
    remaining -= piece;
  }
  if (const int committed = output.Commit(time, date); committed < 0) return FsReportPath(committed, path);
  return 0;
}

namespace {

// One format of an object, read and checked, waiting to go onto the clipboard.
struct LoadedFormat {
  UINT format = 0;
  std::string name;
  // Owned by this entry, like the bitmap, until the clipboard accepts it; a loaded entry uses one
  // of the two and the other stays 0.
  HGLOBAL block = 0;
  HBITMAP bitmap = 0;
};

void FreeFormats(std::vector<LoadedFormat>* formats) {
  for (LoadedFormat& loaded : *formats) {
    if (loaded.block != 0) FreeBlock(&loaded.block);
    if (loaded.bitmap != 0) DeleteObject(loaded.bitmap);
  }
  formats->clear();
}

// A block holding the next `size` bytes of the object data.
int ReadBlock(DataReader& reader, DWORD size, HGLOBAL* block) {
  *block = AllocBlock(size);
  if (*block == 0) return kNoMemory;
  auto* bytes = static_cast<BYTE*>(LockBlock(*block));
  // The block stays in the caller's variable here and after a failed read, so the caller must free
  // it on failure too.
  if (bytes == nullptr) return kNoMemory;
  const bool read = reader.Read(bytes, size);
  UnlockBlock(*block);
  return read ? 0 : MERR_FORMAT;
}

// A bitmap from its description and bits; the bits must be exactly what the description and
// the bitmap it makes call for.
int ReadBitmap(DataReader& reader, DWORD size, LoadedFormat* loaded) {
  // Must come before the subtraction below, which would wrap round to a huge unsigned count for a
  // smaller size.
  if (size < kBitmapDescriptionSize) return MERR_FORMAT;
  BYTE raw[kBitmapDescriptionSize];
  if (!reader.Read(raw, kBitmapDescriptionSize)) return MERR_FORMAT;
  const BitmapDescription description = DecodeBitmapDescription(raw);
  const DWORD bits = size - static_cast<DWORD>(kBitmapDescriptionSize);
  if (BitmapBitsSize(description) != int64_t{bits} || description.planes == 0 || description.bits_per_pixel == 0)
    return MERR_FORMAT;
  HBITMAP bitmap = CreateBitmap(description.width, description.height, description.planes,
                                description.bits_per_pixel, nullptr);
  if (bitmap == 0) return MERR_FORMAT;
  BITMAP made{};
  GetObject(bitmap, sizeof made, &made);
  // The stored bits are laid out for the described row width and depth. If the new bitmap differs
  // in either, copying them in would misplace the rows, so it is refused.
  if (made.bmWidthBytes != description.width_bytes || made.bmPlanes != description.planes ||
      made.bmBitsPixel != description.bits_per_pixel) {
    DeleteObject(bitmap);
    return MERR_FORMAT;
  }
  // Handed over before the bits are read, so that FreeFormats deletes the bitmap if the read
  // fails.
  loaded->bitmap = bitmap;
  HGLOBAL block = 0;
  if (const int result = ReadBlock(reader, bits, &block); result < 0) {
    if (block != 0) FreeBlock(&block);
    return result;
  }
  if (bits > 0) {
    const void* data = LockBlock(block);
    SetBitmapBits(bitmap, bits, data);
    UnlockBlock(block);
  }
  FreeBlock(&block);
  return 0;
}

// Every format of the object data, `size` bytes in all, each header and size checked against
// what remains.
int LoadFormats(TransferChannel channel, DWORD size, BYTE flag, std::vector<LoadedFormat>* formats) {
  // On the heap because the reader carries its 16,384-byte buffer inside itself. One reader serves
  // all formats, since it may already hold bytes of the next one.
  auto reader = std::make_unique<DataReader>(channel, size, flag);
  DWORD remaining = size;
  while (remaining > 0) {
    if (remaining < kFormatHeaderSize) return MERR_FORMAT;
    BYTE raw[kFormatHeaderSize];
    if (!reader->Read(raw, kFormatHeaderSize)) return MERR_FORMAT;
    remaining -= static_cast<DWORD>(kFormatHeaderSize);
    const FormatHeader header = DecodeFormatHeader(raw);
    // A format larger than what remains is refused here, which also keeps the subtraction at the
    // end of the loop from wrapping.
    if (header.size > remaining || header.format == 0) return MERR_FORMAT;
    LoadedFormat loaded;
    loaded.format = header.format;
    loaded.name = header.name;
    const int result = IsBitmapObjectFormat(header.format) ? ReadBitmap(*reader, header.size, &loaded)
                                                           : ReadBlock(*reader, header.size, &loaded.block);
    // Added before the result is looked at, so a half-loaded format's handles reach the caller's
    // list and are freed with the rest.
    formats->push_back(loaded);
    if (result < 0) return result;
    remaining -= header.size;
  }
  return 0;
}

// Hands each format to the clipboard, which must already be open and emptied. A format that is
// refused is passed over and keeps its handles for FreeFormats.
void PutFormats(std::vector<LoadedFormat>* formats) {
  for (LoadedFormat& loaded : *formats) {
    UINT format = loaded.format;
    // The number of a registered format holds only for the session that registered it, so the
    // stored name is registered again for the current one.
    if (format > kLastSystemFormat) format = RegisterClipboardFormat(loaded.name.c_str());
    HANDLE data = loaded.bitmap != 0 ? loaded.bitmap : loaded.block;
    if (format != 0 && SetClipboardData(format, data) != 0) {
      loaded.bitmap = 0;  // the clipboard's now
      loaded.block = 0;
    }
  }
}

}  // namespace

int RestoreClipboardObject(const char* name, MailboxSlot* slot, int16_t entry_index, const ExtractKey& key,
                           HWND owner) {
  const std::string wanted = platform::dos::UpperAscii(name);
  StoredItem item;
  const int found = FindStoredItem(slot, entry_index, key, wanted.c_str(), true, &item);
  if (found < 0) {
    if (found == kObjectDoesNotExist) ReportError(owner, kObjectDoesNotExist);
    CloseMessageFile(slot);
    return 0;
  }
  if (!item.sound) {
    CloseMessageFile(slot);
    ReportError(owner, MERR_FORMAT);
    return 0;
  }
  // All reading is done before the clipboard is touched, so damaged data or lack of memory leaves
  // the old contents in place.
  const BYTE flag = DecipherFlag(item.flags, key);
  std::vector<LoadedFormat> formats;
  const int loaded = LoadFormats(ChannelOf(slot), item.size, flag, &formats);
  // Closed before the result is tested, which covers success and failure alike; the loaded formats
  // no longer need the file.
  CloseMessageFile(slot);
  if (loaded < 0) {
    FreeFormats(&formats);
    ReportError(owner, loaded);
    return 0;
  }
  if (!OpenClipboard(owner)) {
    FreeFormats(&formats);
    return 0;
  }
  EmptyClipboard();
  PutFormats(&formats);
  CloseClipboard();
  // Frees only what the clipboard did not take, as PutFormats set the accepted handles to 0.
  FreeFormats(&formats);
  ShowBox(owner, BOXF_EXCLAIM, "WARNING", "The clipboard has been extracted", nullptr);
  return 1;
}

// The clipboard and the process's own store of its data.
#include "platform/user/clipboard.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"
#include "platform/user/constants.h"

namespace platform::user {
namespace {

// Holds clipboard data by format, and converts bitmaps to and from plain memory blocks. The API
// functions at the end go through Store(), which picks the store given to SetClipboardStore or
// else the process's LocalStore. Callers open the clipboard, empty it to become owner, put data
// and close it; setting, getting and enumerating data are refused while it is closed. LocalStore
// owns the handles put into it and frees them, by the rule for their format, when they are
// replaced or emptied.
void FreeData(UINT format, HANDLE data) {
  if (data == 0) return;
  if (IsBitmapFormat(format))
    DeleteObject(data);
  else
    GlobalFree(data);
}

class LocalStore : public ClipboardStore {
 public:
  bool Open(HWND window) override {
    // A second open fails until the first is closed, even when the same window asks.
    if (open_) return false;
    open_ = true;
    opener_ = window;
    return true;
  }
  bool Close() override {
    if (!open_) return false;
    open_ = false;
    return true;
  }
  bool IsOpen() override { return open_; }
  bool Empty() override {
    if (!open_) return false;
    for (auto& [format, data] : entries_) FreeData(format, data);
    entries_.clear();
    // Ownership passes here and not in Open, so a window that opens the clipboard just to read
    // leaves the owner as it was.
    owner_ = opener_;
    return true;
  }
  HWND Owner() override { return owner_; }
  bool Put(UINT format, HANDLE data) override {
    for (auto& entry : entries_) {
      if (entry.first == format) {
        // Putting the same handle again must not free it, or the entry would hold a dead handle. A
        // replaced format also keeps its place in the enumeration order.
        if (entry.second != data) FreeData(format, entry.second);
        entry.second = data;
        return true;
      }
    }
    entries_.emplace_back(format, data);
    return true;
  }
  // The handle still belongs to the store: a later Put or Empty frees it, so the caller must not.
  HANDLE Get(UINT format) override {
    for (auto& entry : entries_)
      if (entry.first == format) return entry.second;
    return 0;
  }
  std::vector<UINT> Formats() override {
    std::vector<UINT> formats;
    for (auto& entry : entries_) formats.push_back(entry.first);
    return formats;
  }
  UINT Register(const char* name) override {
    // The value is the name's index plus 0xC000, so the third name gets 0xC002. Names are not
    // removed, which keeps values given earlier valid.
    for (size_t i = 0; i < names_.size(); ++i)
      if (strcasecmp(names_[i].c_str(), name) == 0) return static_cast<UINT>(0xC000 + i);
    // With 0x3FFF names the last value given is 0xFFFE, so the results stay within 16 bits.
    if (names_.size() >= 0x3FFF) return 0;
    names_.push_back(name);
    return static_cast<UINT>(0xC000 + names_.size() - 1);
  }
  bool NameOf(UINT format, char* buffer, int size) override {
    if (format < 0xC000 || format - 0xC000u >= names_.size()) return false;
    const std::string& name = names_[format - 0xC000];
    int n = std::min<int>(size - 1, static_cast<int>(name.size()));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return true;
  }

 private:
  bool open_ = false;
  HWND opener_ = 0;
  HWND owner_ = 0;
  std::vector<std::pair<UINT, HANDLE>> entries_;
  std::vector<std::string> names_;
};

struct State {
  LocalStore local;
  ClipboardStore* store = nullptr;
};

State& ClipboardState() {
  static State state;
  return state;
}

ClipboardStore& Store() {
  return ClipboardState().store != nullptr ? *ClipboardState().store : ClipboardState().local;
}

}  // namespace

void SetClipboardStore(ClipboardStore* store) { ClipboardState().store = store; }

// A palette is a GDI object like the bitmaps, so it too is released with DeleteObject and not
// GlobalFree.
bool IsBitmapFormat(UINT format) { return format == CF_BITMAP || format == CF_DSPBITMAP || format == CF_PALETTE; }

// The block holds width and height in two bytes each, planes and bits per pixel in one each, then
// the bits from offset 6. A 16 by 16 bitmap with one plane and two bytes per row takes 6 + 32 = 38
// bytes. The caller owns the block; 0 means failure.
HGLOBAL FlattenBitmap(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObject(bitmap, sizeof description, &description) == 0) return 0;
  LONG size = static_cast<LONG>(description.bmWidthBytes) * description.bmHeight * description.bmPlanes;
  HGLOBAL block = GlobalAlloc(GHND, static_cast<DWORD>(6 + size));
  if (block == 0) return 0;
  auto* out = static_cast<uint8_t*>(GlobalLock(block));
  bytes::PutU16(out, static_cast<uint16_t>(description.bmWidth));
  bytes::PutU16(out + 2, static_cast<uint16_t>(description.bmHeight));
  out[4] = description.bmPlanes;
  out[5] = description.bmBitsPixel;
  if (size > 0 && GetBitmapBits(bitmap, size, out + 6) != size) {
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
  }
  GlobalUnlock(block);
  return block;
}

HBITMAP BitmapFromBlock(HGLOBAL block) {
  DWORD size = GlobalSize(block);
  // The header must be there in full before it is read; this also keeps size - 6 below from
  // wrapping.
  if (size < 6) return 0;
  const auto* in = static_cast<const uint8_t*>(GlobalLock(block));
  if (in == nullptr) return 0;
  int width = bytes::GetU16(in), height = bytes::GetU16(in + 2);
  HBITMAP bitmap = CreateBitmap(width, height, in[4], in[5], nullptr);
  if (bitmap != 0) {
    BITMAP description{};
    // The block does not store the row width, so the new bitmap is asked for it before the bytes
    // needed can be worked out.
    GetObject(bitmap, sizeof description, &description);
    DWORD needed = static_cast<DWORD>(description.bmWidthBytes) * description.bmHeight * description.bmPlanes;
    // A block too short for the bitmap it describes gives no bitmap.
    if (needed > size - 6) {
      DeleteObject(bitmap);
      bitmap = 0;
    } else if (needed > 0) {
      SetBitmapBits(bitmap, needed, in + 6);
    }
  }
  // Only the lock is given back; the block stays the caller's, whether or not a bitmap was made.
  GlobalUnlock(block);
  return bitmap;
}

}  // namespace platform::user

using namespace platform::user;

BOOL OpenClipboard(HWND owner) { return Store().Open(owner) ? TRUE : FALSE; }

BOOL CloseClipboard() { return Store().Close() ? TRUE : FALSE; }

BOOL EmptyClipboard() { return Store().Empty() ? TRUE : FALSE; }

HANDLE SetClipboardData(UINT format, HANDLE data) {
  // Format 0 is refused because EnumClipboardFormats uses 0 both to start and to end a walk.
  if (!Store().IsOpen() || format == 0) return 0;
  return Store().Put(format, data) ? data : 0;
}

HANDLE GetClipboardData(UINT format) {
  if (!Store().IsOpen()) return 0;
  return Store().Get(format);
}

UINT EnumClipboardFormats(UINT format) {
  if (!Store().IsOpen()) return 0;
  std::vector<UINT> formats = Store().Formats();
  // Each call gives the format after the one passed in. With formats 1 and 8 stored, 0 gives 1, 1
  // gives 8, and 8 gives 0, as does a format that is not there.
  if (format == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), format);
  if (it == formats.end() || ++it == formats.end()) return 0;
  return *it;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  // Needs no open clipboard, unlike reading the data, so a program can ask at any time, for
  // example to grey a Paste item.
  std::vector<UINT> formats = Store().Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end() ? TRUE : FALSE;
}

int CountClipboardFormats() { return static_cast<int>(Store().Formats().size()); }

UINT RegisterClipboardFormat(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  return Store().Register(name);
}

int GetClipboardFormatName(UINT format, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (!Store().NameOf(format, buffer, size)) return 0;
  return static_cast<int>(std::strlen(buffer));
}

HWND GetClipboardOwner() { return Store().Owner(); }

// The clipboard. Data handed to it with SetClipboardData (a global memory block, or a bitmap
// for CF_BITMAP and the private bitmap formats) belongs to the clipboard from then on and is
// freed when the clipboard is emptied. Formats enumerate in the order they were set.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
UINT EnumClipboardFormats(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// Registered formats are numbered from 0xC000; registering a name again gives its number.
UINT RegisterClipboardFormat(const char* name);
int GetClipboardFormatName(UINT format, char* buffer, int size);
HWND GetClipboardOwner();

namespace platform::user {

// Where the clipboard lives: who has it open, who owns it, and its data. The process keeps
// its own store; the desktop session replaces it with one that every process of the desktop
// shares.
class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  // Fails while the clipboard is open (in another task of the desktop, or already here).
  virtual bool Open(HWND window) = 0;
  virtual bool Close() = 0;
  // Whether this process has it open.
  virtual bool IsOpen() = 0;
  // Drops every format; the window that opened the clipboard becomes its owner.
  virtual bool Empty() = 0;
  virtual HWND Owner() = 0;
  // Takes the handle; replaces (and frees) data of the same format. False leaves the handle
  // to the caller.
  virtual bool Put(UINT format, HANDLE data) = 0;
  // Data that belongs to the clipboard; valid until it is closed.
  virtual HANDLE Get(UINT format) = 0;
  virtual std::vector<UINT> Formats() = 0;
  virtual UINT Register(const char* name) = 0;
  // Empty text for formats that are not registered.
  virtual bool NameOf(UINT format, char* buffer, int size) = 0;
};

// Bitmaps on the clipboard are GDI objects; to travel between processes they are flattened
// into a block: width (2), height (2), planes (1), bits per pixel (1), then the bits.
bool IsBitmapFormat(UINT format);
HGLOBAL FlattenBitmap(HBITMAP bitmap);
HBITMAP BitmapFromBlock(HGLOBAL block);

// nullptr puts the process's own store back.
void SetClipboardStore(ClipboardStore* store);

}  // namespace platform::user

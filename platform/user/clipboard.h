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

// Where the clipboard's data lives. The process keeps its own store; the desktop session
// replaces it with one that every process of the desktop shares.
class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  virtual void Empty() = 0;
  // Takes the handle; replaces (and frees) data of the same format.
  virtual void Put(UINT format, HANDLE data) = 0;
  virtual HANDLE Get(UINT format) = 0;
  virtual std::vector<UINT> Formats() = 0;
  virtual UINT Register(const char* name) = 0;
  // Empty text for formats that are not registered.
  virtual bool NameOf(UINT format, char* buffer, int size) = 0;
};

// nullptr puts the process's own store back.
void SetClipboardStore(ClipboardStore* store);

}  // namespace platform::user

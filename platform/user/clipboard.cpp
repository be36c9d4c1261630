// The clipboard and the process's own store of its data.
#include "platform/user/clipboard.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/kernel/memory.h"
#include "platform/user/constants.h"

namespace platform::user {
namespace {

bool HoldsBitmap(UINT format) {
  return format == CF_BITMAP || format == CF_DSPBITMAP || format == CF_PALETTE;
}

void FreeData(UINT format, HANDLE data) {
  if (data == 0) return;
  if (HoldsBitmap(format))
    DeleteObject(data);
  else
    GlobalFree(data);
}

class LocalStore : public ClipboardStore {
 public:
  void Empty() override {
    for (auto& [format, data] : entries_) FreeData(format, data);
    entries_.clear();
  }
  void Put(UINT format, HANDLE data) override {
    for (auto& entry : entries_) {
      if (entry.first == format) {
        if (entry.second != data) FreeData(format, entry.second);
        entry.second = data;
        return;
      }
    }
    entries_.emplace_back(format, data);
  }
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
    for (size_t i = 0; i < names_.size(); ++i)
      if (strcasecmp(names_[i].c_str(), name) == 0) return static_cast<UINT>(0xC000 + i);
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
  std::vector<std::pair<UINT, HANDLE>> entries_;
  std::vector<std::string> names_;
};

struct State {
  LocalStore local;
  ClipboardStore* store = nullptr;
  bool open = false;
  HWND opener = 0;
  HWND owner = 0;
};

State& C() {
  static State state;
  return state;
}

ClipboardStore& Store() { return C().store != nullptr ? *C().store : C().local; }

}  // namespace

void SetClipboardStore(ClipboardStore* store) { C().store = store; }

}  // namespace platform::user

using namespace platform::user;

BOOL OpenClipboard(HWND owner) {
  if (C().open) return FALSE;
  C().open = true;
  C().opener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!C().open) return FALSE;
  C().open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!C().open) return FALSE;
  Store().Empty();
  C().owner = C().opener;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!C().open || format == 0) return 0;
  Store().Put(format, data);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!C().open) return 0;
  return Store().Get(format);
}

UINT EnumClipboardFormats(UINT format) {
  if (!C().open) return 0;
  std::vector<UINT> formats = Store().Formats();
  if (format == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), format);
  if (it == formats.end() || ++it == formats.end()) return 0;
  return *it;
}

BOOL IsClipboardFormatAvailable(UINT format) {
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

HWND GetClipboardOwner() { return C().owner; }

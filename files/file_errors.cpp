/*
 * Turns DOS error numbers into file error codes, keeps file names under keys, and passes failures
 * to the handler installed last. RunFileErrorHandler gives that handler a code and a key, and
 * LookUpFileName finds the name registered under a key. PrepareFileErrorHandlers has to run before
 * the first install, as the capacity starts at 0.
 */
#include "files/file_errors.h"

#include <cstring>

#include "files/keyed_list.h"
#include "platform/kernel/bytes.h"
#include "platform/kernel/memory.h"

namespace {

HGLOBAL registry = 0;

struct HandlerStack {
  // The handler in force is kept here and not in `saved`, which holds only those waiting beneath
  // it.
  FileErrorHandlerProc installed = nullptr;
  HGLOBAL saved = 0;  // the earlier handlers, oldest first
  int depth = 0;
  int capacity = 0;
};
HandlerStack handlers;

}  // namespace

int FileErrorFromDos(int dos_error) {
  // The sign is dropped, so 2 and -2 both give FERR_NOT_FOUND.
  switch (dos_error < 0 ? -dos_error : dos_error) {
    case 0: return 0;
    case 1: return FERR_INVALID_FUNCTION;
    case 2: return FERR_NOT_FOUND;
    case 3: return FERR_PATH_NOT_FOUND;
    case 5: return FERR_ACCESS_DENIED;
    case 8: return FERR_DISK_FULL;
    case 32: return FERR_SHARING_VIOLATION;
    case 33: return FERR_LOCK_VIOLATION;
    case 80: return FERR_EXISTS;
    default: return FERR_GENERAL;
  }
}

void RegisterFileName(WORD key, const char* name) {
  if (registry == 0) registry = CreateTextList();
  if (registry == 0) return;
  // The list may come back under another handle; on 0 the old list stays, without the new name.
  HGLOBAL grown = AppendText(registry, key, name == nullptr ? "" : name);
  if (grown != 0) registry = grown;
}

void ForgetFileName(WORD key) {
  if (registry == 0) return;
  registry = RemoveText(registry, key);
  // An empty registry gives its block back; the next registration makes a new one.
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(registry));
  // A first word of 2 or less counts as empty. A failed lock does not, so the block is then kept.
  const bool empty = bytes != nullptr && bytes::GetU16(bytes) <= 2;
  GlobalUnlock(registry);
  if (empty) {
    GlobalFree(registry);
    registry = 0;
  }
}

void LookUpFileName(WORD key, char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  GetText(registry, key, text, size);
}

int PrepareFileErrorHandlers(int capacity) {
  if (handlers.saved != 0) GlobalFree(handlers.saved);
  handlers.saved = 0;
  handlers.depth = 0;
  handlers.capacity = 0;
  if (capacity <= 0) return 0;
  handlers.saved = GlobalAlloc(GHND, static_cast<DWORD>(capacity * sizeof(FileErrorHandlerProc)));
  if (handlers.saved == 0) return -500;
  handlers.capacity = capacity;
  return 0;
}

int InstallFileErrorHandler(FileErrorHandlerProc handler) {
  // With a capacity of 2, three handlers fit: two saved and one in force. The fourth is refused.
  if (handlers.depth >= handlers.capacity) return HERR_STACK_FULL;
  if (handlers.installed != nullptr) {
    auto* slots = static_cast<unsigned char*>(GlobalLock(handlers.saved));
    if (slots == nullptr) return -500;
    std::memcpy(slots + handlers.depth * sizeof handler, &handlers.installed, sizeof handler);
    GlobalUnlock(handlers.saved);
    ++handlers.depth;
  }
  handlers.installed = handler;
  return 0;
}

int RemoveFileErrorHandler() {
  if (handlers.installed == nullptr) return HERR_NOTHING_INSTALLED;
  handlers.installed = nullptr;
  if (handlers.depth > 0) {
    auto* slots = static_cast<unsigned char*>(GlobalLock(handlers.saved));
    if (slots == nullptr) return -500;
    // depth is one past the last saved handler, so it drops first: from depth 2, slot 1 comes
    // back.
    --handlers.depth;
    std::memcpy(&handlers.installed, slots + handlers.depth * sizeof handlers.installed, sizeof handlers.installed);
    GlobalUnlock(handlers.saved);
  }
  return 0;
}

int RunFileErrorHandler(int code, WORD key) {
  // Without a handler the code goes back unchanged; otherwise the handler's result replaces it.
  if (handlers.installed == nullptr) return code;
  return handlers.installed(code, key);
}

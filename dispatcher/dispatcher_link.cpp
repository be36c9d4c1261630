/*
 * Exchanges commands with the Dispatcher, another program, by window messages and one shared
 * memory block. FindDispatcher broadcasts a search, and a DNOTE_READY notification names the
 * Dispatcher's window and leads to registration. Most commands then follow one pattern: check the
 * connection, clear the block, fill in the arguments, send, and copy the answer out. All of them
 * share the same block, so an answer must be copied before the next command clears it.
 * UnregisterFromDispatcher ends the connection and frees the block.
 */
#include "dispatcher/dispatcher_link.h"

#include <cstring>

#include "config/settings.h"
#include "platform/kernel/bytes.h"
#include "platform/user/user.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/shell_state.h"

HWND dispatcher_window = 0;

namespace {

constexpr const char* kApplicationName = "CORTALVO";
constexpr size_t kTextField = block::kNameField;

MailArrivalHandler mail_arrival_handler = nullptr;
HGLOBAL block_handle = 0;
uint8_t* shared_block = nullptr;  // locked for the life of the connection

// Allocates the block on first use; later calls find it locked and return at once.
bool EnsureBlock() {
  if (shared_block != nullptr) return true;
  block_handle = GlobalAlloc(GHND | GMEM_NOT_BANKED, DISPATCHER_BLOCK_SIZE);
  if (block_handle == 0) return false;
  shared_block = static_cast<uint8_t*>(GlobalLock(block_handle));
  return shared_block != nullptr;
}

// A command whose send fails (the Dispatcher ended before it answered, also one killed in the
// middle of the command) has not been carried out as far as the client can tell: -11006, never
// the 0 of an unanswered send, which DCMD_WRITE and DCMD_CLOSE_CHANNEL would take for success.
int Send(WPARAM command, LPARAM lparam) {
  LRESULT result = 0;
  if (!SendMessageChecked(dispatcher_window, DISPATCHER_MESSAGE, command, lparam, &result)) {
    // Only a window that is really gone is forgotten; a failed send to a living window keeps the
    // connection.
    if (!IsWindow(dispatcher_window)) dispatcher_window = 0;
    return -11006;
  }
  // The answer is the low 16 bits read as a signed number, so 0xFE0C comes back as -500.
  return static_cast<int16_t>(LOWORD(static_cast<uint32_t>(result)));
}

int SendWithBlock(WPARAM command) { return Send(command, reinterpret_cast<LPARAM>(shared_block)); }

// The connection check before a command: a Dispatcher whose window has gone is forgotten.
bool Connected() {
  // After this returns true, both the window and the block can be used. When it returns false the
  // window is forgotten, also when only the block was missing.
  if (dispatcher_window != 0 && IsWindow(dispatcher_window) && EnsureBlock()) return true;
  dispatcher_window = 0;
  return false;
}

// Keeps values of an earlier command from being read as arguments of the next. The block must
// exist.
void ClearBlock() { std::memset(shared_block, 0, DISPATCHER_BLOCK_SIZE); }

// Must follow ClearBlock, which would wipe the names again.
void PutNames(const char* name) {
  bytes::PutText(shared_block + block::kApplication, kTextField, kApplicationName);
  bytes::PutText(shared_block + block::kMailName, kTextField, name);
}

// Doesn't check the connection: the caller must have set dispatcher_window and made the block.
int Register() {
  ClearBlock();
  for (int i = 0; i < 4; ++i) {
    // The four numbers lie one after another, 4 bytes each.
    bytes::PutU32(shared_block + block::kRegisterNumbers + 4 * i, static_cast<uint32_t>(dispatcher_numbers[i]));
  }
  std::memcpy(shared_block + block::kRegisterData, dispatcher_data, sizeof dispatcher_data);
  bytes::PutU16(shared_block + block::kRegisterWindow, main_window);
  return SendWithBlock(DCMD_REGISTER);
}

}  // namespace

// Returns the handler it replaces, so a caller can put that one back later.
MailArrivalHandler InstallMailArrivalHandler(MailArrivalHandler handler) {
  MailArrivalHandler replaced = mail_arrival_handler;
  mail_arrival_handler = handler;
  return replaced;
}

// Doesn't set dispatcher_window itself; that happens when DNOTE_READY arrives.
void FindDispatcher() {
  if (!EnsureBlock()) return;
  ClearBlock();
  SendMessage(HWND_BROADCAST, DISPATCHER_MESSAGE, DCMD_FIND_DISPATCHER, reinterpret_cast<LPARAM>(shared_block));
}

void UnregisterFromDispatcher() {
  // Tested before Connected, which would otherwise allocate a block just to free it.
  if (shared_block == nullptr) return;
  // The Dispatcher is told while the block still exists; after that the block can go, and a later
  // command allocates a new one.
  if (Connected()) Send(DCMD_UNREGISTER, MAKELPARAM(main_window, 0));
  GlobalUnlock(block_handle);
  GlobalFree(block_handle);
  block_handle = 0;
  shared_block = nullptr;
}

LRESULT HandleDispatcherNotification(WPARAM wparam, LPARAM lparam) {
  if (wparam < DCMD_LOWEST) {
    MessageBox(main_window, "Incorrect version of Dispatcher!", "Talvo Error", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  switch (wparam) {
    case DNOTE_READY: {
      const HWND announced = LOWORD(static_cast<uint32_t>(lparam));
      // A repeated announcement from the same window is ignored, so the client doesn't register
      // twice.
      if (announced == dispatcher_window) return 0;
      // Stored before Register, because Send posts to this window.
      dispatcher_window = announced;
      shell_flags |= SHF_CONNECTED;
      if (!EnsureBlock()) return 0;
      const int result = Register();
      if (result != 0) ReportDispatcherError(main_window, result);
      return 0;
    }
    case DNOTE_MAIL_ARRIVED: {
      HGLOBAL arrived = LOWORD(static_cast<uint32_t>(lparam));
      char user[kTextField] = "";
      char second[kTextField] = "";
      if (auto* bytes = static_cast<const uint8_t*>(GlobalLock(arrived))) {
        // The block's real size bounds both reads, so a short block can't be read past its end.
        const DWORD size = GlobalSize(arrived);
        if (size > 0) bytes::GetText(bytes, size, user, sizeof user);
        if (size > block::kArrivedSecond) {
          bytes::GetText(bytes + block::kArrivedSecond, size - block::kArrivedSecond, second, sizeof second);
        }
        GlobalUnlock(arrived);
        GlobalFree(arrived);  // the block is the client's now
      }
      // The handler is called even when the block couldn't be locked, then with an empty user. The
      // name is a local buffer and is valid only during the call.
      if (mail_arrival_handler != nullptr) mail_arrival_handler(user);
      return 0;
    }
    case DNOTE_LOGIN_CHANGED:
      // The session's login-change steps run here once they exist.
      return 0;
    default:
      return 0;
  }
}

int DispatcherLookup(const char* destination, uint8_t descriptor[block::kDescriptorSize]) {
  if (!Connected()) return -11006;
  ClearBlock();
  PutNames(destination);
  const int result = SendWithBlock(DCMD_LOOKUP);
  // The descriptor is written only on result 0; otherwise the caller's bytes stay as they were.
  if (result == 0) std::memcpy(descriptor, shared_block, block::kDescriptorSize);
  return result;
}

int DispatcherOpenChannel(const uint8_t descriptor[block::kDescriptorSize], const char* mail_name, WORD direction) {
  if (!Connected()) return -11006;
  ClearBlock();
  // The descriptor goes back to the start of the block, the same place DispatcherLookup copied it
  // from.
  std::memcpy(shared_block, descriptor, block::kDescriptorSize);
  PutNames(mail_name);
  bytes::PutU16(shared_block + block::kDirection, direction);
  return SendWithBlock(DCMD_OPEN_CHANNEL);
}

// Returns the number of bytes put in the buffer, which must hold count bytes; 0 means nothing was
// delivered and a negative value is an error.
int DispatcherRead(WORD channel, uint8_t* buffer, WORD count) {
  if (dispatcher_window == 0 || shared_block == nullptr) return -11006;
  ClearBlock();
  bytes::PutU16(shared_block + block::kChannel, channel);
  bytes::PutU16(shared_block + block::kCount, count);
  int delivered = SendWithBlock(DCMD_READ);
  if (delivered <= 0) return delivered;
  if (delivered > count) delivered = count;  // never more than was asked for
  // Short data lies in the shared block itself; longer data comes in a separate block whose handle
  // the Dispatcher leaves at kDataHandle.
  if (delivered <= static_cast<int>(block::kInlineData)) {
    std::memcpy(buffer, shared_block + block::kData, static_cast<size_t>(delivered));
    return delivered;
  }
  HGLOBAL data = bytes::GetU16(shared_block + block::kDataHandle);
  if (data == 0) return 0;
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
  if (bytes == nullptr) return 0;
  const DWORD size = GlobalSize(data);
  // The copy is held to the size of the data block, whatever number of bytes was announced.
  if (static_cast<DWORD>(delivered) > size) delivered = static_cast<int>(size);
  std::memcpy(buffer, bytes, static_cast<size_t>(delivered));
  GlobalUnlock(data);
  // After a read the data block is the client's to free.
  GlobalFree(data);
  return delivered;
}

int DispatcherWrite(WORD channel, const uint8_t* data, WORD count) {
  if (dispatcher_window == 0 || shared_block == nullptr) return -11006;
  ClearBlock();
  bytes::PutU16(shared_block + block::kChannel, channel);
  bytes::PutU16(shared_block + block::kCount, count);
  // A count of exactly kInlineData still fits in the shared block.
  if (count <= block::kInlineData) {
    std::memcpy(shared_block + block::kData, data, count);
    return SendWithBlock(DCMD_WRITE);
  }
  HGLOBAL data_block = AllocBlock(count);
  if (data_block == 0) return -500;
  std::memcpy(GlobalLock(data_block), data, count);
  GlobalUnlock(data_block);
  bytes::PutU16(shared_block + block::kDataHandle, data_block);
  const int result = SendWithBlock(DCMD_WRITE);
  // Here the client frees the block it allocated, which can be done now because the send returns
  // only after the command was handled or has failed.
  FreeBlock(&data_block);
  return result;
}

// The channel travels in the message itself, so this command needs no shared block.
int DispatcherCloseChannel(WORD channel) {
  if (dispatcher_window == 0) return -11006;
  return Send(DCMD_CLOSE_CHANNEL, static_cast<LPARAM>(static_cast<int16_t>(channel)));
}

int DispatcherFetchErrorText(char* text, size_t size) {
  if (!Connected()) {
    // The caller gets an empty text and not the old contents of its buffer.
    if (size > 0) text[0] = '\0';
    return -11006;
  }
  ClearBlock();
  const int result = SendWithBlock(DCMD_ERROR_TEXT);
  // The text is copied whatever the result, because the result is itself a code that callers look
  // at.
  bytes::GetText(shared_block + block::kErrorText, DISPATCHER_BLOCK_SIZE - block::kErrorText, text, size);
  return result;
}

int DispatcherGetIncoming(uint8_t descriptor[block::kDescriptorSize]) {
  if (!Connected()) return -11006;
  ClearBlock();
  bytes::PutU16(shared_block + block::kClientWindow, main_window);
  const int result = SendWithBlock(DCMD_GET_INCOMING);
  // Any result from 0 up brings a descriptor, unlike DispatcherLookup, where only 0 does.
  if (result >= 0) std::memcpy(descriptor, shared_block, block::kDescriptorSize);
  return result;
}

// Both texts go in and come back: the Dispatcher's answer replaces them, also when the login
// fails. The login_name buffer must hold kTextField bytes and password kPasswordSize bytes; a null
// password is sent as an empty one and gets nothing back.
int DispatcherLogin(char* password, char* login_name) {
  if (!Connected()) return -11006;
  ClearBlock();
  bytes::PutText(shared_block + block::kPassword, kTextField, password ? password : "");
  PutNames(login_name);
  bytes::PutU16(shared_block + block::kClientWindow, main_window);
  const int result = SendWithBlock(DCMD_LOGIN);
  if (password != nullptr) bytes::GetText(shared_block + block::kPassword, kTextField, password, block::kPasswordSize);
  bytes::GetText(shared_block + block::kMailName, kTextField, login_name, kTextField);
  std::memset(shared_block + block::kPassword, 0, kTextField);  // leave no password in the shared block
  return result;
}

int DispatcherLogout(const char* login_name) {
  if (!Connected()) return -11006;
  ClearBlock();
  PutNames(login_name);
  return SendWithBlock(DCMD_LOGOUT);
}

int DispatcherFindRoute(const char* destination, char* route, size_t size) {
  // Emptied first, so the route is an empty text on every path that brings none.
  if (size > 0) route[0] = '\0';
  if (!Connected()) return -11006;
  ClearBlock();
  PutNames(destination);
  const int result = SendWithBlock(DCMD_FIND_ROUTE);
  // The handle is looked at whatever the result, so a text block that came with an error is freed
  // too.
  HGLOBAL text = bytes::GetU16(shared_block + block::kRouteHandle);
  if (text != 0) {
    if (auto* bytes = static_cast<const uint8_t*>(GlobalLock(text))) {
      bytes::GetText(bytes, GlobalSize(text), route, size);
      GlobalUnlock(text);
    }
    GlobalFree(text);
  }
  return result;
}

int DispatcherChangePassword(const char* login_name, const char* current, const char* replacement) {
  if (!Connected()) return -11006;
  ClearBlock();
  bytes::PutText(shared_block + block::kChangeApplication, kTextField, kApplicationName);
  bytes::PutText(shared_block + block::kChangeName, kTextField, login_name);
  bytes::PutText(shared_block + block::kChangeCurrent, kTextField, current);
  bytes::PutText(shared_block + block::kChangeNew, kTextField, replacement);
  const int result = SendWithBlock(DCMD_CHANGE_PASSWORD);
  // One call wipes both passwords, which holds only while kChangeNew lies directly after
  // kChangeCurrent.
  std::memset(shared_block + block::kChangeCurrent, 0, 2 * kTextField);  // leave no password in the shared block
  return result;
}

// The window-message protocol between the mail client and the Dispatcher, for both sides: the
// message number, the commands and notifications, the results the client tells apart, and the
// byte offsets of every field of the 178-byte command block. The desktop learns from it how
// the block travels (transport/protocol_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/task_messages.h"
#include "platform/kernel/types.h"

constexpr size_t DISPATCHER_BLOCK_SIZE = 178;

constexpr WORD DCMD_REGISTER = 0x1000;
constexpr WORD DCMD_UNREGISTER = 0x1003;
constexpr WORD DCMD_LOOKUP = 0x1004;
constexpr WORD DCMD_OPEN_CHANNEL = 0x1005;
constexpr WORD DCMD_READ = 0x1006;
constexpr WORD DCMD_WRITE = 0x1007;
constexpr WORD DCMD_CLOSE_CHANNEL = 0x1008;
constexpr WORD DCMD_ERROR_TEXT = 0x1009;
constexpr WORD DCMD_GET_INCOMING = 0x100C;
constexpr WORD DCMD_LOGIN = 0x100D;
constexpr WORD DCMD_LOGOUT = 0x100E;
constexpr WORD DCMD_FIND_ROUTE = 0x1011;
constexpr WORD DCMD_FIND_DISPATCHER = 0x1012;
constexpr WORD DCMD_CHANGE_PASSWORD = 0x1014;

// Which commands name the block in lParam (it travels in with the command and back with the
// reply), and which the Dispatcher refuses without it. The others carry a value.
struct DispatcherCommand {
  WORD command;
  bool carries_block;
  bool needs_block;
};

constexpr DispatcherCommand kDispatcherCommands[] = {
    {DCMD_REGISTER, true, true},
    {DCMD_UNREGISTER, false, false},  // lParam: the client's window
    {DCMD_LOOKUP, true, true},
    {DCMD_OPEN_CHANNEL, true, true},
    {DCMD_READ, true, true},
    {DCMD_WRITE, true, true},
    {DCMD_CLOSE_CHANNEL, false, false},  // lParam: the channel
    {DCMD_ERROR_TEXT, true, true},
    {DCMD_GET_INCOMING, true, true},
    {DCMD_LOGIN, true, true},
    {DCMD_LOGOUT, true, true},
    {DCMD_FIND_ROUTE, true, true},
    {DCMD_FIND_DISPATCHER, true, false},  // the find request sets no field of it
    {DCMD_CHANGE_PASSWORD, true, true},
};

// The entry of `command`, or nullptr when it is no command of the protocol.
constexpr const DispatcherCommand* FindDispatcherCommand(WORD command) {
  for (const DispatcherCommand& entry : kDispatcherCommands) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

// A client whose notification number is below every command speaks another version.
constexpr WORD DCMD_LOWEST = DCMD_REGISTER;

constexpr WORD DNOTE_READY = 0x1100;
constexpr WORD DNOTE_MAIL_ARRIVED = 0x1101;
constexpr WORD DNOTE_LOGIN_CHANGED = 0x1102;

// Results the client tells apart; every other failure is -1 and shows nothing there.
constexpr int16_t DERR_FAILED = -1;
constexpr int16_t DERR_TEXT_WAITING = -8;
constexpr int16_t DERR_NAME_REFUSED = -29;
constexpr int16_t DERR_PASSWORD = -102;
constexpr int16_t DERR_TOO_MANY_APPS = -103;
constexpr int16_t DERR_NO_SERVICE = -105;

// Channel directions of DCMD_OPEN_CHANNEL.
constexpr WORD CHANNEL_RECEIVE = 1;
constexpr WORD CHANNEL_SEND = 2;

namespace block {

constexpr size_t kNameField = 24;  // mail names, application name, passwords
constexpr size_t kPasswordSize = 17;  // what the client keeps of a password field, NUL included
constexpr size_t kDescriptorSize = 128;
constexpr size_t kInlineData = 128;  // DCMD_READ and DCMD_WRITE data carried in the block

// DCMD_REGISTER
constexpr size_t kRegisterNumbers = 0;  // four 32-bit numbers
constexpr size_t kRegisterData = 16;
constexpr size_t kRegisterWindow = 144;
// DCMD_LOOKUP, DCMD_OPEN_CHANNEL, DCMD_GET_INCOMING, DCMD_LOGIN, DCMD_LOGOUT, DCMD_FIND_ROUTE
constexpr size_t kDescriptor = 0;
constexpr size_t kPassword = 0;
constexpr size_t kApplication = 128;
constexpr size_t kMailName = 152;
constexpr size_t kDirection = 176;     // DCMD_OPEN_CHANNEL
constexpr size_t kClientWindow = 176;  // DCMD_LOGIN, DCMD_GET_INCOMING
constexpr size_t kRouteHandle = 176;   // DCMD_FIND_ROUTE
// DCMD_READ, DCMD_WRITE
constexpr size_t kChannel = 0;
constexpr size_t kDataHandle = 2;
constexpr size_t kCount = 4;
constexpr size_t kData = 6;
// DCMD_ERROR_TEXT
constexpr size_t kErrorText = 0;
constexpr size_t kErrorTextLimit = 80;  // the client's message buffer, NUL included
// DCMD_CHANGE_PASSWORD
constexpr size_t kChangeApplication = 0;
constexpr size_t kChangeName = 24;
constexpr size_t kChangeCurrent = 48;
constexpr size_t kChangeNew = 72;

// DNOTE_MAIL_ARRIVED block: the recipient at 0, a second text at 24.
constexpr size_t kArrivedName = 0;
constexpr size_t kArrivedSecond = 24;
constexpr size_t kArrivedSize = 48;

}  // namespace block

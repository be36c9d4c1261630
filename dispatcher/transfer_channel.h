// Transfer channels: one interface over the places a message stream moves between, a
// Dispatcher channel, the current message of an open mailbox and a plain file. Reads and
// writes can pass the bytes through the message cipher. Long data moves in chunks through one
// copy buffer of up to 16384 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

constexpr WORD CHANNEL_DISCARD = 0;
constexpr WORD CHANNEL_DISPATCHER = 1;  // handle: a Dispatcher channel number
constexpr WORD CHANNEL_MAILBOX = 2;     // handle: an open mailbox slot's number
constexpr WORD CHANNEL_FILE = 3;        // handle: a file handle

// The flag bit that asks for the bytes to pass through the cipher.
constexpr BYTE CHANNELF_CIPHER = 0x80;

// The largest copy buffer; copies fall back by halving down to 1024 bytes, then to 512 bytes
// on the stack.
constexpr WORD kCopyBufferSize = 16384;
constexpr WORD kSmallestCopyBlock = 1024;
constexpr WORD kStackCopyBufferSize = 512;

// Open modes that ChannelOpen gives meaning to.
constexpr WORD kChannelCreateMailbox = 18;  // kind 2: create the mailbox when missing
constexpr WORD kChannelReadOnly = 32;       // read only, others barred from writing

// A kind in the low word and a handle in the high word, as one 32-bit value travels.
struct TransferChannel {
  WORD kind = CHANNEL_DISCARD;
  WORD handle = 0;
  DWORD Packed() const { return static_cast<DWORD>(kind) | (static_cast<DWORD>(handle) << 16); }
  static TransferChannel Unpacked(DWORD value) {
    return TransferChannel{static_cast<WORD>(value & 0xFFFF), static_cast<WORD>(value >> 16)};
  }
};

// The Dispatcher's channel I/O, installed at start-up by the client (DispatcherRead and
// DispatcherWrite of the link). Until then, and in the command-line tools, a Dispatcher
// channel fails as when the Dispatcher has gone (-11006).
using DispatcherReadProc = int (*)(WORD channel, uint8_t* buffer, WORD count);
using DispatcherWriteProc = int (*)(WORD channel, const uint8_t* data, WORD count);
void InstallDispatcherChannelIo(DispatcherReadProc read, DispatcherWriteProc write);

// Kind 2: opens the mailbox of owner `name` under `directory` (the mailbox path), creating it
// when missing only for mode 18. Kind 3: FsOpen(name, mode). Other kinds come back as given
// with handle 0. A failed open gives kind 0 (the failure has been reported).
TransferChannel ChannelOpen(WORD kind, const char* name, WORD mode, const char* directory);
// Kind 2 closes the mailbox without compaction, kind 3 the file; others nothing.
int ChannelClose(TransferChannel channel);
// Kind 2 moves forward by `count`, kind 3 to the absolute position `count`; the new position
// or the failure. Kinds 0 and 1 return the count unchanged.
LONG ChannelMove(WORD kind, WORD handle, LONG count);
// Reads until `count` bytes are there or the source ends. Returns the bytes read when above
// 0, else the last read's result (0 at the end, negative on failure).
int ChannelRead(WORD kind, WORD handle, void* buffer, WORD count, BYTE cipher_flag);
// Writes all `count` bytes (enciphered through a temporary block when asked, so the caller's
// data stays as it is). Returns the last write's result; a write that takes nothing of what
// remains fails (-1210 for files and mailboxes, reported; -1200 for the Dispatcher). Kind 0
// drops the bytes and returns 0.
int ChannelWrite(WORD kind, WORD handle, const void* data, WORD count, BYTE cipher_flag);
// Moves `count` bytes in chunks. Returns the last write's result, 0 when the source ended
// early, or the failing read's or write's result.
int ChannelCopy(WORD source_kind, WORD source_handle, WORD destination_kind, WORD destination_handle, DWORD count,
                BYTE decipher_flag, BYTE encipher_flag);
// Reads and drops `count` bytes; 0 does nothing.
int ChannelSkip(WORD kind, WORD handle, DWORD count);

// The byte position of a file or mailbox channel (0 for the others).
LONG ChannelPosition(TransferChannel channel);

// The same operations on a channel value.
inline LONG ChannelMove(TransferChannel c, LONG count) { return ChannelMove(c.kind, c.handle, count); }
inline int ChannelRead(TransferChannel c, void* buffer, WORD count, BYTE flag) {
  return ChannelRead(c.kind, c.handle, buffer, count, flag);
}
inline int ChannelWrite(TransferChannel c, const void* data, WORD count, BYTE flag) {
  return ChannelWrite(c.kind, c.handle, data, count, flag);
}
inline int ChannelCopy(TransferChannel from, TransferChannel to, DWORD count, BYTE decipher, BYTE encipher) {
  return ChannelCopy(from.kind, from.handle, to.kind, to.handle, count, decipher, encipher);
}
inline int ChannelSkip(TransferChannel c, DWORD count) { return ChannelSkip(c.kind, c.handle, count); }

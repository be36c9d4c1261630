// The channel the stream reader, copier and writer move bytes through. It has the shape of a
// transfer channel (a kind and a handle; read, write, copy and skip that can pass the bytes
// through the reading or writing cipher state) but stands on a plain file descriptor, so the
// stream code works before the Dispatcher and mailbox channels exist.
#pragma once

#include <cstddef>

#include "mailbox/message_record.h"
#include "platform/kernel/types.h"

constexpr WORD CHANNEL_DISCARD = 0;
constexpr WORD CHANNEL_DISPATCHER = 1;
constexpr WORD CHANNEL_MAILBOX = 2;
constexpr WORD CHANNEL_FILE = 3;

// The largest copy buffer; copies fall back by halving down to 1024 bytes, then 512 on the stack.
constexpr WORD kCopyBufferSize = 16384;

struct StreamChannel {
  WORD kind = CHANNEL_DISCARD;
  int handle = -1;     // the file descriptor behind kinds 1 to 3
  DWORD position = 0;  // bytes moved through the channel since it was opened
  // Kind 2: the mailbox and entry index of the message behind the channel, which stored
  // attachment entries point back to.
  char mailbox_name[kMailNameSize] = {};
  WORD entry_index = 0;
};

// A kind-3 channel on `path`: opened for reading, or created (truncated) for writing. On failure
// the kind is CHANNEL_DISCARD and `*error`, when given, a file error code (-1220 not found ...).
StreamChannel OpenFileChannel(const char* path, bool create, int* error = nullptr);
// A channel of `kind` over a descriptor the caller owns and keeps.
StreamChannel ChannelOverDescriptor(WORD kind, int descriptor);
// Closes a channel opened by OpenFileChannel; leaves it a discard channel.
void CloseFileChannel(StreamChannel* channel);

// Reads up to `count` bytes, retrying short reads. Deciphers with reading_cipher when
// `cipher_flag` has bit 0x80. Returns the bytes read when above 0, else 0 at the end of the
// data or the negative file error. A discard channel reads nothing.
int StreamRead(StreamChannel* channel, void* buffer, WORD count, BYTE cipher_flag);
// Writes `count` bytes, enciphered with writing_cipher into a temporary block when
// `cipher_flag` has bit 0x80 (the caller's data stays as it was; -500 without memory). Returns
// the result of the last write: the bytes it took, or 0 or a negative file error. A discard
// channel drops the bytes and returns 0.
int StreamWrite(StreamChannel* channel, const void* data, WORD count, BYTE cipher_flag);
// Moves `count` bytes in chunks. Returns the last write's result, 0 when the source ends
// early, or the failing read's or write's result. `*moved`, when given, counts the bytes
// taken from the source.
int StreamCopy(StreamChannel* from, StreamChannel* to, DWORD count, BYTE decipher_flag, BYTE encipher_flag,
               DWORD* moved = nullptr);
// Reads and drops `count` bytes; a count of 0 does nothing.
int StreamSkip(StreamChannel* channel, DWORD count, DWORD* moved = nullptr);

// Reads at most `size` leading bytes of a body of `length` bytes into `buffer` (zeroed first)
// and skips the rest of the body. Returns the bytes read, fewer when the stream has ended.
DWORD StreamReadLeading(StreamChannel* channel, DWORD length, BYTE flags, BYTE* buffer, size_t size);

// The file error code of an errno value.
int FileErrorOf(int error_number);

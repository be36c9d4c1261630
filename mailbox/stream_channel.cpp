/*
 * Moves bytes between buffers and file descriptors, through a cipher when a flag asks for it.
 * StreamRead and StreamWrite do the transfers and run the shared reading_cipher and writing_cipher
 * states, so enciphered calls have to come in stream order. StreamCopy alternates the two over one
 * buffer, and the skipping functions build on it. A channel's position grows by the bytes that
 * really moved.
 */
#include "mailbox/stream_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "compose/cipher.h"
#include "mailbox/stream_layout.h"
#include "shell/block_memory.h"

namespace {

bool MovesBytes(const StreamChannel& channel) {
  return channel.kind >= CHANNEL_DISPATCHER && channel.kind <= CHANNEL_FILE && channel.handle >= 0;
}

// Gets the copy buffer: the largest block that can be had, else the caller's stack buffer.
BYTE* TakeCopyBuffer(HGLOBAL* block, WORD* size, BYTE* fallback, WORD fallback_size) {
  // Tries 16384, 8192, 4096, 2048 and 1024 bytes; a block that can be had but not locked is freed
  // before the next try.
  for (WORD bytes = kCopyBufferSize; bytes >= 1024; bytes /= 2) {
    *block = AllocBlock(bytes);
    if (*block == 0) continue;
    if (auto* memory = static_cast<BYTE*>(LockBlock(*block))) {
      *size = bytes;
      return memory;
    }
    FreeBlock(block);
  }
  *size = fallback_size;
  return fallback;
}

}  // namespace

int FileErrorOf(int error_number) {
  switch (error_number) {
    case ENOENT: return -1220;
    case ENOTDIR: return -1270;
    case EACCES:
    case EPERM:
    case EROFS: return -1240;
    case ENOMEM: return -1210;
    case EEXIST: return -1280;
    default: return -1200;
  }
}

StreamChannel OpenFileChannel(const char* path, bool create, int* error) {
  // Mode 0600 gives a new file to its owner alone, and O_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  const int descriptor =
      create ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (error) *error = FileErrorOf(errno);
    return StreamChannel{};
  }
  if (error) *error = 0;
  return ChannelOverDescriptor(CHANNEL_FILE, descriptor);
}

StreamChannel ChannelOverDescriptor(WORD kind, int descriptor) {
  StreamChannel channel;
  channel.kind = kind;
  channel.handle = descriptor;
  return channel;
}

void CloseFileChannel(StreamChannel* channel) {
  if (channel->handle >= 0) close(channel->handle);
  *channel = StreamChannel{};
}

int StreamRead(StreamChannel* channel, void* buffer, WORD count, BYTE cipher_flag) {
  if (!MovesBytes(*channel)) return 0;
  auto* at = static_cast<BYTE*>(buffer);
  int total = 0;
  int last = 0;
  while (total < count) {
    const ssize_t got = read(channel->handle, at + total, static_cast<size_t>(count - total));
    if (got < 0 && errno == EINTR) continue;
    last = got < 0 ? FileErrorOf(errno) : static_cast<int>(got);
    if (last <= 0) break;
    total += last;
  }
  channel->position += static_cast<DWORD>(total);
  // Deciphered in place once the loop is over, so the cipher runs over just the bytes that
  // arrived.
  if (cipher_flag & STREAMF_ENCIPHERED) DecipherBytes(&reading_cipher, at, at, static_cast<size_t>(total));
  // An error after some bytes is held back: if 1000 of 4096 bytes arrive before a failure, the
  // result is 1000, and the caller meets the end or the error by reading again.
  return total > 0 ? total : last;
}

int StreamWrite(StreamChannel* channel, const void* data, WORD count, BYTE cipher_flag) {
  HGLOBAL scratch = 0;
  const BYTE* from = static_cast<const BYTE*>(data);
  if (cipher_flag & STREAMF_ENCIPHERED) {
    scratch = AllocBlock(count);
    auto* enciphered = scratch ? static_cast<BYTE*>(LockBlock(scratch)) : nullptr;
    if (enciphered == nullptr) {
      FreeBlock(&scratch);
      return -500;
    }
    // This comes before the channel check, so writing_cipher runs over the data even when a
    // discard channel drops it.
    EncipherBytes(&writing_cipher, data, enciphered, count);
    from = enciphered;
  }
  int last = 0;
  if (MovesBytes(*channel)) {
    int done = 0;
    while (done < count) {
      const ssize_t put = write(channel->handle, from + done, static_cast<size_t>(count - done));
      if (put < 0 && errno == EINTR) continue;
      last = put < 0 ? FileErrorOf(errno) : static_cast<int>(put);
      if (last <= 0) break;
      done += last;
      channel->position += static_cast<DWORD>(last);
    }
  }
  FreeBlock(&scratch);
  // When 6 bytes are taken as 4 and then 2, this is 2, while position has grown by 6. A result
  // above 0 still means that all was written.
  return last;
}

int StreamCopy(StreamChannel* from, StreamChannel* to, DWORD count, BYTE decipher_flag, BYTE encipher_flag,
               DWORD* moved) {
  BYTE stack_buffer[512];
  HGLOBAL block = 0;
  WORD size = 0;
  BYTE* buffer = TakeCopyBuffer(&block, &size, stack_buffer, sizeof stack_buffer);
  int result = 0;
  DWORD taken = 0;
  while (count > 0) {
    // 40000 bytes through a 16384-byte buffer go as 16384, 16384 and 7232.
    const WORD chunk = count < size ? static_cast<WORD>(count) : size;
    const int got = StreamRead(from, buffer, chunk, decipher_flag);
    if (got <= 0) {
      result = got;
      break;
    }
    // Counted before the write, so a chunk whose write fails is still in *moved.
    taken += static_cast<DWORD>(got);
    count -= static_cast<DWORD>(got);
    result = to->kind == CHANNEL_DISCARD ? 0 : StreamWrite(to, buffer, static_cast<WORD>(got), encipher_flag);
    if (to->kind != CHANNEL_DISCARD && result <= 0) {
      if (result == 0) result = -1200;  // a write that takes nothing is a failed write
      break;
    }
  }
  FreeBlock(&block);
  if (moved) *moved = taken;
  return result;
}

int StreamSkip(StreamChannel* channel, DWORD count, DWORD* moved) {
  StreamChannel discard;
  // Reads instead of seeking, so position counts the skipped bytes; the flag of 0 leaves
  // reading_cipher where it was.
  return StreamCopy(channel, &discard, count, 0, 0, moved);
}

// Reads at most `size` leading bytes of a body into `buffer` (zeroed first) and skips the
// rest of it. Returns the bytes read.
DWORD StreamReadLeading(StreamChannel* channel, DWORD length, BYTE flags, BYTE* buffer, size_t size) {
  std::memset(buffer, 0, size);
  const WORD wanted = static_cast<WORD>(std::min<DWORD>(length, static_cast<DWORD>(size)));
  // For a length of 100 and a size of 30, 30 bytes are read here and 70 skipped below.
  const int got = wanted == 0 ? 0 : StreamRead(channel, buffer, wanted, flags);
  if (got < wanted) return got > 0 ? static_cast<DWORD>(got) : 0;  // the stream has ended
  StreamSkip(channel, length - wanted);
  return wanted;
}

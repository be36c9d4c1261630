/*
 * Moves bytes between Dispatcher channels, mailbox messages and files, all addressed by a kind and
 * a 16-bit handle. ChannelCopy alternates ChannelRead and ChannelWrite over one buffer, and these
 * repeat the kind's single operation until the count is met or it stops. Dispatcher traffic goes
 * through two installed procedures, so they must be set before such a channel is used. Ciphered
 * streams share reading_cipher and writing_cipher, one state for each direction.
 */
#include "dispatcher/transfer_channel.h"

#include "cipher/cipher.h"
#include "files/file_services.h"
#include "mailbox/mailbox_store.h"
#include "shell/block_memory.h"

namespace {

// The same codes the link's commands return, so a caller need not know which layer failed.
constexpr int kNoMemory = -500;
constexpr int kDispatcherGone = -11006;

// Both stay null until InstallDispatcherChannelIo runs; a transfer before that ends with
// kDispatcherGone.
DispatcherReadProc dispatcher_read = nullptr;
DispatcherWriteProc dispatcher_write = nullptr;

// One read of the kind's own operation.
int ReadOnce(WORD kind, WORD handle, BYTE* buffer, WORD count) {
  switch (kind) {
    case CHANNEL_DISPATCHER: return dispatcher_read ? dispatcher_read(handle, buffer, count) : kDispatcherGone;
    case CHANNEL_MAILBOX: {
      MailboxSlot* slot = MailboxSlotAt(handle);
      return slot ? ReadMessageBytes(slot, buffer, count) : FERR_GENERAL;
    }
    // Handles are carried as WORD and turned back to signed here, so 0xFFFF becomes -1 again.
    case CHANNEL_FILE: return FsRead(static_cast<int16_t>(handle), buffer, count);
    default: return 0;
  }
}

int WriteOnce(WORD kind, WORD handle, const BYTE* data, WORD count) {
  switch (kind) {
    case CHANNEL_DISPATCHER: return dispatcher_write ? dispatcher_write(handle, data, count) : kDispatcherGone;
    case CHANNEL_MAILBOX: {
      MailboxSlot* slot = MailboxSlotAt(handle);
      return slot ? WriteMessageBytes(slot, data, count) : FERR_GENERAL;
    }
    case CHANNEL_FILE: return FsWrite(static_cast<int16_t>(handle), data, count);
    default: return 0;
  }
}

// A write that took nothing of what remained: the disk is full (reported with the file's
// name), or the Dispatcher refused the data.
int NothingTaken(WORD kind, WORD handle) {
  // No file stands behind a Dispatcher channel, so the disk-full handler is not run for it.
  if (kind == CHANNEL_DISPATCHER) return FERR_GENERAL;
  int file = static_cast<int16_t>(handle);
  if (kind == CHANNEL_MAILBOX) {
    MailboxSlot* slot = MailboxSlotAt(handle);
    file = slot ? slot->message_handle : -1;
  }
  return RunFileErrorHandler(FERR_DISK_FULL, static_cast<WORD>(file));
}

// Depends on the order of the CHANNEL_ constants. CHANNEL_DISCARD has to lie outside this range,
// or discarded writes would end in NothingTaken.
bool MovesBytes(WORD kind) { return kind >= CHANNEL_DISPATCHER && kind <= CHANNEL_FILE; }

// The copy buffer: the largest block that can be had, else the caller's stack buffer.
BYTE* TakeCopyBuffer(HGLOBAL* block, WORD* size, BYTE* fallback) {
  // Each failed try halves the size. kSmallestCopyBlock must stay above 0, since halving ends at 0
  // and the loop would then never finish.
  for (WORD bytes = kCopyBufferSize; bytes >= kSmallestCopyBlock; bytes /= 2) {
    *block = AllocBlock(bytes);
    if (*block == 0) continue;
    if (auto* memory = static_cast<BYTE*>(LockBlock(*block))) {
      *size = bytes;
      return memory;
    }
    // The caller takes a nonzero handle for locked memory it must release, so a block that could
    // not be locked may not be left behind.
    FreeBlock(block);
  }
  *size = kStackCopyBufferSize;
  return fallback;
}

}  // namespace

// Passing null for either procedure switches that direction back to answering kDispatcherGone.
void InstallDispatcherChannelIo(DispatcherReadProc read, DispatcherWriteProc write) {
  dispatcher_read = read;
  dispatcher_write = write;
}

// The meaning of `mode` depends on the kind: a mailbox only compares it with
// kChannelCreateMailbox, a file hands it to FsOpen. `directory` matters for mailboxes alone. A
// failed open gives a default TransferChannel.
TransferChannel ChannelOpen(WORD kind, const char* name, WORD mode, const char* directory) {
  if (kind == CHANNEL_MAILBOX) {
    MailboxSlot* slot = OpenMailbox(name, directory, mode == kChannelCreateMailbox);
    if (slot == nullptr) return TransferChannel{};
    return TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)};
  }
  if (kind == CHANNEL_FILE) {
    const int handle = FsOpen(name, mode);
    if (handle < 0) return TransferChannel{};
    return TransferChannel{CHANNEL_FILE, static_cast<WORD>(handle)};
  }
  // Nothing is opened for the remaining kinds; a Dispatcher channel gets its number elsewhere.
  return TransferChannel{kind, 0};
}

// A file's close result is passed on, a mailbox's is not looked at, and a Dispatcher channel is
// left open.
int ChannelClose(TransferChannel channel) {
  if (channel.kind == CHANNEL_MAILBOX) {
    MailboxClose(MailboxSlotAt(channel.handle), false);
    return 0;
  }
  if (channel.kind == CHANNEL_FILE) return FsClose(static_cast<int16_t>(channel.handle));
  return 0;
}

LONG ChannelMove(WORD kind, WORD handle, LONG count) {
  if (kind == CHANNEL_MAILBOX) {
    MailboxSlot* slot = MailboxSlotAt(handle);
    return slot ? SkipMessageBytes(slot, count) : FERR_GENERAL;
  }
  if (kind == CHANNEL_FILE) return FsSeek(static_cast<int16_t>(handle), count, 0);
  // Kinds that cannot be positioned answer as if the whole move had been made.
  return count;
}

LONG ChannelPosition(TransferChannel channel) {
  if (channel.kind == CHANNEL_MAILBOX) {
    MailboxSlot* slot = MailboxSlotAt(channel.handle);
    // Seeking 0 bytes from the current position moves nothing and returns where the file stands.
    return slot ? DosSeek(slot->message_handle, 0, 1) : 0;
  }
  if (channel.kind == CHANNEL_FILE) return DosSeek(static_cast<int16_t>(channel.handle), 0, 1);
  return 0;
}

// Gathers short reads until `count` is reached. An error after some bytes is held back: with 60 of
// 100 bytes read and then a failure, the result is 60, and a negative value comes back only when
// nothing was read.
int ChannelRead(WORD kind, WORD handle, void* buffer, WORD count, BYTE cipher_flag) {
  if (!MovesBytes(kind)) return 0;
  auto* at = static_cast<BYTE*>(buffer);
  int total = 0;
  int last = 0;
  while (total < count) {
    last = ReadOnce(kind, handle, at + total, static_cast<WORD>(count - total));
    if (last <= 0) break;
    total += last;
  }
  // Only the bytes that came are deciphered: the rest of the buffer is not the stream's.
  if (cipher_flag & CHANNELF_CIPHER) DecipherBytes(&reading_cipher, at, at, static_cast<size_t>(total));
  return total > 0 ? total : last;
}

// Returns the last operation's result, not the total: 100 bytes taken as 60 and then 40 give 40.
// Callers should look at the sign; 0 means an empty write or a kind that moves no bytes.
int ChannelWrite(WORD kind, WORD handle, const void* data, WORD count, BYTE cipher_flag) {
  HGLOBAL scratch = 0;
  const BYTE* from = static_cast<const BYTE*>(data);
  if (cipher_flag & CHANNELF_CIPHER) {
    // Enciphering goes to a scratch block so that the caller's data stays as it was; an empty
    // write still asks for one byte.
    scratch = AllocBlock(count == 0 ? 1 : count);
    auto* enciphered = scratch ? static_cast<BYTE*>(LockBlock(scratch)) : nullptr;
    if (enciphered == nullptr) {
      FreeBlock(&scratch);
      return kNoMemory;
    }
    EncipherBytes(&writing_cipher, data, enciphered, count);
    from = enciphered;
  }
  int last = 0;
  if (MovesBytes(kind)) {
    int done = 0;
    while (done < count) {
      last = WriteOnce(kind, handle, from + done, static_cast<WORD>(count - done));
      // A 0 would leave `done` unchanged and repeat the same write, so it is turned into an error
      // first.
      if (last == 0) last = NothingTaken(kind, handle);
      if (last < 0) break;
      done += last;
    }
  }
  if (scratch != 0) {
    UnlockBlock(scratch);
    FreeBlock(&scratch);
  }
  return last;
}

// A negative result is a failure. 0 can mean an empty copy, a discarding destination or a source
// that ended before `count` bytes.
int ChannelCopy(WORD source_kind, WORD source_handle, WORD destination_kind, WORD destination_handle, DWORD count,
                BYTE decipher_flag, BYTE encipher_flag) {
  BYTE stack_buffer[kStackCopyBufferSize];
  HGLOBAL block = 0;
  WORD size = 0;
  BYTE* buffer = TakeCopyBuffer(&block, &size, stack_buffer);
  int result = 0;
  while (count > 0) {
    // Compared as DWORD before narrowing, so counts above 65535 work: 40000 bytes through a
    // 16384-byte buffer go as 16384, 16384 and 7232.
    const WORD chunk = count < size ? static_cast<WORD>(count) : size;
    const int got = ChannelRead(source_kind, source_handle, buffer, chunk, decipher_flag);
    if (got <= 0) {
      result = got;
      break;
    }
    // Passes on what was read, not `chunk`, as a read may fall short.
    result = ChannelWrite(destination_kind, destination_handle, buffer, static_cast<WORD>(got), encipher_flag);
    count -= static_cast<DWORD>(got);
    if (result < 0) break;
  }
  if (block != 0) {
    UnlockBlock(block);
    FreeBlock(&block);
  }
  return result;
}

int ChannelSkip(WORD kind, WORD handle, DWORD count) {
  if (count == 0) return 0;
  // Skips by reading and dropping, which also suits channels that cannot seek. With no cipher
  // flags, the skipped bytes do not pass through reading_cipher.
  return ChannelCopy(kind, handle, CHANNEL_DISCARD, 0, count, 0, 0);
}

/*
 * Turns a message record into a stream of tagged records on a channel, a header with tag, flags
 * and length followed by that many bytes. The writers report 0 or a negative result, and the next
 * step runs only after a 0, so the first failure ends the stream. Lengths go out before the data,
 * so a source has to deliver just what was announced. The writers share two global cipher states:
 * the chain of writing_cipher restarts with every header, that of reading_cipher before an
 * attachment or object is read.
 */
#include "mailbox/message_writer.h"

#include <algorithm>
#include <cstring>

#include "cipher/cipher.h"
#include "config/settings.h"
#include "files/file_services.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"

namespace {

// Also the result for a file too large for a 32-bit record length, and for a stored attachment
// whose P record cannot be found or read.
constexpr int kMissingFile = -1;

// A result of 0 means that nothing was taken, which is a failure except on a CHANNEL_DISCARD
// channel.
bool Failed(TransferChannel channel, int result) {
  return result < 0 || (result == 0 && channel.kind != CHANNEL_DISCARD);
}
// Callers read 0 as success, so a write that took nothing has to be given a negative number of its
// own.
int FailureOf(int result) { return result < 0 ? result : -1200; }

// Writes `count` bytes in chunks (multiples of 4, so an enciphered body stays one chain).
int WriteBytes(TransferChannel channel, const BYTE* data, DWORD count, BYTE flags) {
  // A count of 0 makes no channel call and succeeds, as for the characters of an empty text.
  while (count > 0) {
    const WORD chunk = static_cast<WORD>(std::min<DWORD>(count, kCopyBufferSize));
    const int result = ChannelWrite(channel, data, chunk, flags);
    if (Failed(channel, result)) return FailureOf(result);
    data += chunk;
    count -= chunk;
  }
  return 0;
}

int WriteHeader(TransferChannel channel, char tag, BYTE flags, DWORD length) {
  // Restarting here lets the body of each record be deciphered without the ones before it. The
  // header itself is written with flags 0 and stays readable, so a reader can find tag and length
  // without the password.
  RestartCipherChain(&writing_cipher);
  BYTE raw[kStreamHeaderSize];
  EncodeStreamHeader(StreamHeader{tag, flags, length}, raw);
  return WriteBytes(channel, raw, kStreamHeaderSize, 0);
}

// A text record: the text of the block and its NUL, in the clear.
int WriteText(TransferChannel channel, char tag, HGLOBAL block) {
  if (block == 0) return 0;
  const auto* text = static_cast<const BYTE*>(LockBlock(block));
  if (text == nullptr) return -500;
  // The length leaves out the NUL, which is written separately from kNul. "EVE" is announced as 4
  // bytes, and a block that has lost its NUL still gives a terminated record.
  const DWORD length = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(text), GlobalSize(block)));
  static const BYTE kNul[1] = {0};
  int result = WriteHeader(channel, tag, 0, length + 1);
  if (result == 0) result = WriteBytes(channel, text, length, 0);
  if (result == 0) result = WriteBytes(channel, kNul, 1, 0);
  UnlockBlock(block);
  return result;
}

// The record's own time and date are not used. The text fields are copied with their sizes given,
// since they may be full, and the encoded body has the fixed length that the header announces.
int WriteHeaderRecord(TransferChannel channel, const MessageRecord* record, MailTime time, MailDate date) {
  HeaderFields fields{};
  bytes::GetText(reinterpret_cast<const BYTE*>(record->subject), kSubjectSize, fields.subject, kSubjectSize);
  bytes::GetText(reinterpret_cast<const BYTE*>(record->to_name), kMailNameSize, fields.to_name, kMailNameSize);
  bytes::GetText(reinterpret_cast<const BYTE*>(record->from_name), kMailNameSize, fields.from_name, kMailNameSize);
  fields.time = time;
  fields.date = date;
  fields.flags = record->flags;
  BYTE body[kHeaderBodySize];
  EncodeHeaderBody(fields, body);
  int result = WriteHeader(channel, 'H', 0, kHeaderBodySize);
  return result == 0 ? WriteBytes(channel, body, kHeaderBodySize, 0) : result;
}

// The flags byte of this header holds the cipher mode itself, not STREAMF_ENCIPHERED. The check
// value comes from the prepared writing state and goes out unenciphered, ahead of the bodies that
// depend on the password.
int WriteCheckRecord(TransferChannel channel, const MessageRecord* record) {
  BYTE check[kCheckValueSize];
  bytes::PutU32(check, writing_cipher.check_value);
  int result = WriteHeader(channel, 'A', static_cast<BYTE>(record->cipher_mode), kCheckValueSize);
  return result == 0 ? WriteBytes(channel, check, kCheckValueSize, 0) : result;
}

// Without a body block there is no M record, while an empty text still gives one that holds its
// NUL. A body_length of 35 writes 36 bytes; 60000 on a block of 6 bytes writes 6.
int WriteBody(TransferChannel channel, const MessageRecord* record, BYTE flags) {
  if (record->body == 0) return 0;
  const auto* body = static_cast<const BYTE*>(LockBlock(record->body));
  if (body == nullptr) return -500;
  // body_length + 1 bytes, never more than the block holds.
  const DWORD length = std::min<DWORD>(DWORD{record->body_length} + 1, GlobalSize(record->body));
  int result = WriteHeader(channel, 'M', flags, length);
  if (result == 0) result = WriteBytes(channel, body, length, flags);
  UnlockBlock(record->body);
  return result;
}

// Copies exactly `size` bytes of `file` into the stream; a file that has shrunk fails.
int CopyFileData(TransferChannel file, TransferChannel channel, DWORD size, BYTE flags) {
  // An empty file is done here, because a copy result of 0 further down counts as a missing file.
  if (size == 0) return 0;
  // The source flags are 0, as the file's bytes are read as they are; the second flags apply to
  // the writing side.
  const int result = ChannelCopy(file, channel, size, 0, flags);
  if (result < 0) return result;
  return result > 0 || channel.kind == CHANNEL_DISCARD ? 0 : kMissingFile;
}

// A disk file: its descriptor (name, system, time, date, size) and its bytes.
int WriteFileAttachment(TransferChannel channel, const AttachmentEntry& entry, BYTE flags) {
  char path[kPathSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(entry.path), kPathSize, path, sizeof path);
  const TransferChannel file = ChannelOpen(CHANNEL_FILE, path, kChannelReadOnly, nullptr);
  // A failed open shows as a channel of kind CHANNEL_DISCARD. No header has been written yet, so a
  // missing file leaves no part of its record in the stream.
  if (file.kind == CHANNEL_DISCARD) return kMissingFile;
  const int handle = static_cast<int16_t>(file.handle);
  const LONG length = FileSize(handle);
  // Descriptor and data share one 32-bit record length, so the size is limited to what keeps their
  // sum from wrapping.
  if (length < 0 || static_cast<uint64_t>(length) > UINT32_MAX - kAttachmentDescriptorSize) {
    ChannelClose(file);
    return kMissingFile;
  }
  const DWORD size = static_cast<DWORD>(length);
  BYTE descriptor[kAttachmentDescriptorSize] = {};
  char name[kAttachmentNameSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(entry.name), sizeof entry.name, name, sizeof name);
  bytes::PutText(descriptor + kAttachmentName, kAttachmentNameSize, name);
  bytes::PutText(descriptor + kAttachmentSystem, kAttachmentSystemSize, kOriginatingSystem);
  bytes::PutU32(descriptor + kAttachmentTime, GetFileTime(handle));
  bytes::PutU32(descriptor + kAttachmentDate, GetFileDate(handle));
  bytes::PutU32(descriptor + kAttachmentSize, size);

  int result = WriteHeader(channel, 'P', flags, kAttachmentDescriptorSize + size);
  if (result == 0) result = WriteBytes(channel, descriptor, kAttachmentDescriptorSize, flags);
  if (result == 0) result = CopyFileData(file, channel, size, flags);
  // A file that changed size while it was copied is not the file the descriptor describes.
  if (result == 0 && FileSize(handle) != length) result = kMissingFile;
  ChannelClose(file);
  return result;
}

// A stored attachment: its P record, fetched from the message of the mailbox it lies in and
// copied with the new flags byte, deciphered and enciphered as the two flags ask.
int WriteStoredAttachment(TransferChannel channel, const AttachmentEntry& entry, BYTE flags) {
  char owner[kMailNameSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(entry.in_mailbox.mailbox_name), kMailNameSize, owner, sizeof owner);
  const TransferChannel mailbox = ChannelOpen(CHANNEL_MAILBOX, owner, kChannelReadOnly, mailbox_directory);
  if (mailbox.kind == CHANNEL_DISCARD) return kMissingFile;
  MailboxSlot* slot = MailboxSlotAt(mailbox.handle);
  // Stays the result when the message cannot be selected, the seek or the header read fails, the
  // tag is not P or the record is shorter than a descriptor.
  int result = kMissingFile;
  BYTE raw[kStreamHeaderSize];
  if (SelectMessage(slot, static_cast<int16_t>(entry.in_mailbox.message_index)) == 0 &&
      ChannelMove(mailbox, static_cast<LONG>(entry.in_mailbox.record_offset)) >= 0 &&
      ChannelRead(mailbox, raw, kStreamHeaderSize, 0) == static_cast<int>(kStreamHeaderSize)) {
    StreamHeader header = DecodeStreamHeader(raw);
    if (header.tag == 'P' && header.length >= kAttachmentDescriptorSize) {
      // The old flags say how the source bytes are to be read, the new ones how they are written,
      // so a record can change from enciphered to clear or back on its way.
      const BYTE source_flags = header.flags;
      header.flags = flags;
      // The length is taken over unchanged: the source body already begins with its descriptor,
      // and both are copied in one run.
      result = WriteHeader(channel, 'P', flags, header.length);
      // The source body is deciphered from its first byte, so the reading chain has to stand at
      // its start.
      RestartCipherChain(&reading_cipher);
      if (result == 0) {
        result = ChannelCopy(mailbox, channel, header.length, source_flags, flags);
        // A positive result becomes 0 for the callers; a 0 from the copy is a failure unless the
        // channel discards.
        result = result > 0 || (result == 0 && channel.kind == CHANNEL_DISCARD) ? 0 : (result < 0 ? result : kMissingFile);
      }
    }
  }
  ChannelClose(mailbox);
  return result;
}

int WriteAttachment(TransferChannel channel, const AttachmentEntry& entry, BYTE flags) {
  RestartCipherChain(&reading_cipher);
  return entry.stored != 0 ? WriteStoredAttachment(channel, entry, flags) : WriteFileAttachment(channel, entry, flags);
}

// The data size comes from the descriptor, not from the file, and the copy has to deliver that
// many bytes. The header carries the flags of the data although the descriptor goes out clear, so
// the cipher chain begins at the first data byte.
int WriteObject(TransferChannel channel, const ObjectEntry& entry, BYTE flags) {
  RestartCipherChain(&reading_cipher);
  char path[kObjectPathSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(entry.data_path), kObjectPathSize, path, sizeof path);
  const DWORD size = bytes::GetU32(entry.descriptor + kObjectDataSize);
  if (size > UINT32_MAX - kObjectDescriptorSize) return kMissingFile;
  const TransferChannel file = ChannelOpen(CHANNEL_FILE, path, kChannelReadOnly, nullptr);
  if (file.kind == CHANNEL_DISCARD) return kMissingFile;
  int result = WriteHeader(channel, 'O', flags, kObjectDescriptorSize + size);
  if (result == 0) result = WriteBytes(channel, entry.descriptor, kObjectDescriptorSize, 0);  // always clear
  if (result == 0) result = CopyFileData(file, channel, size, flags);
  ChannelClose(file);
  return result;
}

// Runs `write` over the `count` elements of `block`, bounded by what the block holds.
template <typename Entry, typename Write>
int ForEachEntry(HGLOBAL block, int16_t count, Write write) {
  if (block == 0 || count <= 0) return 0;
  // A count of 5 on a block with room for one entry runs once; a partial entry at the end is left
  // out.
  const size_t held = std::min<size_t>(static_cast<size_t>(count), GlobalSize(block) / sizeof(Entry));
  for (size_t i = 0; i < held; ++i) {
    // Locked anew for each entry and released before write runs, so no pointer into the block is
    // held during the file work.
    const auto* entries = static_cast<const Entry*>(LockBlock(block));
    if (entries == nullptr) return -500;
    const Entry entry = entries[i];  // a copy: the block may move while the file is copied
    UnlockBlock(block);
    if (int result = write(entry); result < 0) return result;
  }
  return 0;
}

}  // namespace

int WriteMessageStreamRecords(TransferChannel channel, const MessageRecord* record, MailTime time, MailDate date) {
  // One flags byte serves M, P and O. The text records and H are written clear even when the
  // message has a password.
  const BYTE flags = record->cipher_mode != 0 ? STREAMF_ENCIPHERED : 0;
  int result = WriteText(channel, 'R', record->recipients);
  if (result == 0) result = WriteHeaderRecord(channel, record, time, date);
  if (result == 0) result = WriteText(channel, 'D', record->to_list);
  if (result == 0) result = WriteText(channel, 'C', record->cc_list);
  // Without this bit the blind recipients are left out silently, even when bcc_list holds a text.
  if (result == 0 && (record->blind_list_kept & 1)) result = WriteText(channel, 'I', record->bcc_list);
  if (result == 0) result = WriteText(channel, 'T', record->trail);
  if (result == 0) result = WriteText(channel, 'B', record->sender_text);
  if (result == 0 && record->cipher_mode != 0) result = WriteCheckRecord(channel, record);
  if (result == 0) result = WriteBody(channel, record, flags);
  if (result == 0) {
    result = ForEachEntry<AttachmentEntry>(record->attachments, record->attachment_count,
                                           [&](const AttachmentEntry& entry) { return WriteAttachment(channel, entry, flags); });
  }
  if (result == 0) {
    result = ForEachEntry<ObjectEntry>(record->objects, record->object_count,
                                       [&](const ObjectEntry& entry) { return WriteObject(channel, entry, flags); });
  }
  // Reached only when all the steps before succeeded, so a stream without E is incomplete.
  if (result == 0) result = WriteHeader(channel, 'E', 0, 0);
  return result;
}

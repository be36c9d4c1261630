#include "mailbox/message_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cipher/cipher.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"
#include "shell/errors.h"
#include "shell/prompt.h"

namespace {

constexpr int kNoMemory = -500;
constexpr int kPermissionDenied = -11002;
constexpr int16_t kMostAttachments = INT16_MAX;

int ReportNoMemory() {
  ReportError(0, kNoMemory);
  return kNoMemory;
}

// Reads a body of `length` bytes into a new block with one zero byte after it, so a text
// without its NUL still ends. The block grows as the data arrives: a length field that claims
// more than the stream holds costs no more memory than the bytes that are really there.
// Returns 0 with the block and the bytes read, or -500.
int ReadBodyBlock(TransferChannel channel, DWORD length, BYTE flags, HGLOBAL* out, DWORD* filled_out) {
  HGLOBAL block = 0;
  uint64_t capacity = 0;
  uint64_t filled = 0;
  for (;;) {
    const uint64_t want = std::min<uint64_t>(length - filled, kCopyBufferSize);
    const uint64_t need = filled + want + 1;
    if (need > capacity) {
      const uint64_t next = std::max(need, std::min<uint64_t>(capacity * 2, uint64_t{length} + 1));
      if (next > UINT32_MAX || ReAllocBlock(&block, static_cast<DWORD>(next)) < 0) {
        FreeBlock(&block);
        return kNoMemory;
      }
      capacity = next;
    }
    if (want == 0) break;
    auto* bytes = static_cast<BYTE*>(LockBlock(block));
    if (bytes == nullptr) {
      FreeBlock(&block);
      return kNoMemory;
    }
    const int got = ChannelRead(channel, bytes + filled, static_cast<WORD>(want), flags);
    UnlockBlock(block);
    if (got <= 0) break;
    filled += static_cast<uint64_t>(got);
  }
  if (capacity > filled + 1) ReAllocBlock(&block, static_cast<DWORD>(filled + 1));  // shrinking cannot fail
  *out = block;
  *filled_out = static_cast<DWORD>(filled);
  return 0;
}

HGLOBAL* TextFieldOf(char tag, MessageRecord* record) {
  switch (tag) {
    case 'D': return &record->to_list;
    case 'C': return &record->cc_list;
    case 'I': return &record->bcc_list;
    case 'T': return &record->trail;
    case 'B': return &record->sender_text;
    case 'R': return &record->recipients;
    case 'M': return &record->body;
    default: return nullptr;
  }
}

// A text record (or M): a block of its own that replaces an earlier one of the same tag.
// `unterminated` tells of a text that holds no NUL (the block's guard byte still ends it).
int ReadTextRecord(TransferChannel channel, const StreamHeader& header, HGLOBAL* field, MessageRecord* record,
                   bool* unterminated) {
  HGLOBAL block = 0;
  DWORD filled = 0;
  if (ReadBodyBlock(channel, header.length, header.flags, &block, &filled) < 0) return ReportNoMemory();
  FreeBlock(field);
  *field = block;
  if (filled > 0) {
    const void* bytes = LockBlock(block);
    *unterminated = bytes != nullptr && std::memchr(bytes, '\0', filled) == nullptr;
    UnlockBlock(block);
  }
  if (header.tag == 'M') {
    // length - 1 when the body is all there; the bytes that arrived when it was cut short.
    const DWORD text = header.length == 0 ? 0 : std::min(header.length - 1, filled);
    record->body_length = static_cast<WORD>(std::min<DWORD>(text, 0xFFFF));
  }
  return 0;
}

int ReadPassword(TransferChannel channel, const StreamHeader& header, MessageRecord* record) {
  const int result = AskMessagePassword(channel, header, record->password);
  if (result == 0) record->cipher_mode = header.flags;
  return result;
}

// The attachments block grows geometrically while P records come in and is cut to the count
// at the end, so a stream of many attachments costs no copying per entry.
struct AttachmentArray {
  DWORD capacity = 0;
};

int ReadAttachment(TransferChannel channel, const StreamHeader& header, DWORD header_offset, MessageRecord* record,
                   AttachmentArray* array) {
  BYTE descriptor[kAttachmentDescriptorSize];
  const DWORD got = ChannelReadLeading(channel, header.length, header.flags, descriptor, sizeof descriptor);
  if (got < std::min<DWORD>(header.length, kAttachmentDescriptorSize)) return 0;  // the stream ended inside it
  if (record->attachment_count == kMostAttachments) return 0;  // the record holds no more

  const DWORD count = static_cast<DWORD>(record->attachment_count) + 1;
  if (count > array->capacity) {
    const DWORD capacity = std::max<DWORD>(4, array->capacity * 2);
    if (ReAllocBlock(&record->attachments, capacity * sizeof(AttachmentEntry)) < 0) return ReportNoMemory();
    array->capacity = capacity;
  }
  auto* entries = static_cast<AttachmentEntry*>(LockBlock(record->attachments));
  if (entries == nullptr) return ReportNoMemory();
  AttachmentEntry& entry = entries[count - 1];
  std::memset(&entry, 0, sizeof entry);
  bytes::GetText(descriptor + kAttachmentName, kAttachmentNameSize, entry.name, sizeof entry.name);
  entry.size = bytes::GetU32(descriptor + kAttachmentSize);
  // Read from a message of a mailbox, the attachment stays there and is fetched from its
  // mailbox, named by its owner, when it is sent on.
  if (const MailboxSlot* slot = channel.kind == CHANNEL_MAILBOX ? MailboxSlotAt(channel.handle) : nullptr) {
    entry.stored = 1;
    std::memcpy(entry.in_mailbox.mailbox_name, slot->owner, kMailNameSize);
    entry.in_mailbox.mailbox_name[kMailNameSize - 1] = '\0';
    entry.in_mailbox.message_index = static_cast<WORD>(slot->current_index);
    entry.in_mailbox.record_offset = header_offset;
  }
  UnlockBlock(record->attachments);
  record->attachment_count = static_cast<int16_t>(count);
  return 0;
}

int ReadRecord(TransferChannel channel, const StreamHeader& header, DWORD header_offset, MessageRecord* record,
               AttachmentArray* attachments, bool* unterminated) {
  if (HGLOBAL* field = TextFieldOf(header.tag, record)) {
    return ReadTextRecord(channel, header, field, record, unterminated);
  }
  switch (header.tag) {
    case 'H': {
      BYTE body[kHeaderBodySize];
      ChannelReadLeading(channel, header.length, header.flags, body, sizeof body);
      TakeHeaderFields(DecodeHeaderBody(body), record);
      return 0;
    }
    case 'A': return ReadPassword(channel, header, record);
    case 'P': return ReadAttachment(channel, header, header_offset, record, attachments);
    default: ChannelSkip(channel, header.length); return 0;
  }
}

// The addressee of the R text, which names the copy's recipient better than the H record.
void TakeAddresseeFromRecipients(MessageRecord* record) {
  if (record->recipients == 0) return;
  const auto* text = static_cast<const char*>(LockBlock(record->recipients));
  if (text == nullptr) return;
  AddresseeOfRecipients(text, GlobalSize(record->recipients), record->to_name);
  UnlockBlock(record->recipients);
}

}  // namespace

DWORD ChannelReadLeading(TransferChannel channel, DWORD length, BYTE flags, BYTE* buffer, size_t size) {
  std::memset(buffer, 0, size);
  const WORD wanted = static_cast<WORD>(std::min<DWORD>(length, static_cast<DWORD>(size)));
  const int got = wanted == 0 ? 0 : ChannelRead(channel, buffer, wanted, flags);
  if (got < wanted) return got > 0 ? static_cast<DWORD>(got) : 0;  // the stream has ended
  ChannelSkip(channel, length - wanted);
  return wanted;
}

int AskMessagePassword(TransferChannel channel, const StreamHeader& header, char password[kMessagePasswordSize]) {
  BYTE stored[kCheckValueSize];
  ChannelReadLeading(channel, header.length, header.flags, stored, sizeof stored);
  char answer[kMessagePasswordSize] = {};
  PromptForText(0, "Enter password:", answer, PROMPT_HIDDEN | static_cast<WORD>(kMessagePasswordSize - 1));
  if (answer[0] == '\0') return kPermissionDenied;
  PrepareCipher(header.flags, answer, &reading_cipher);
  if (reading_cipher.check_value != bytes::GetU32(stored)) {
    std::memset(answer, 0, sizeof answer);
    ReportError(0, kPermissionDenied);
    return kPermissionDenied;
  }
  std::memcpy(password, answer, sizeof answer);
  std::memset(answer, 0, sizeof answer);
  return 0;
}

int ReadMessageStream(TransferChannel channel, MessageRecord* record, bool* damaged) {
  bool found_damage = false;
  if (damaged != nullptr) *damaged = false;
  InitMessageRecord(record);
  record->attachments = AllocBlock(0);
  if (record->attachments == 0) return ReportNoMemory();
  AttachmentArray attachments;
  // Files and mailboxes tell their position: a record that ends short of its length was cut.
  const bool positioned = channel.kind == CHANNEL_MAILBOX || channel.kind == CHANNEL_FILE;
  int result = 0;
  for (;;) {
    const LONG position = positioned ? ChannelPosition(channel) : 0;
    const DWORD header_offset = channel.kind == CHANNEL_MAILBOX ? static_cast<DWORD>(position) : 0;
    BYTE raw[kStreamHeaderSize];
    const int got = ChannelRead(channel, raw, kStreamHeaderSize, 0);
    if (got != static_cast<int>(kStreamHeaderSize)) {
      if (got > 0) found_damage = true;  // the data ends inside a header
      break;
    }
    const StreamHeader header = DecodeStreamHeader(raw);
    if (header.tag == 'E') break;
    RestartCipherChain(&reading_cipher);
    bool unterminated = false;
    result = ReadRecord(channel, header, header_offset, record, &attachments, &unterminated);
    if (result < 0) break;
    const uint64_t end = static_cast<uint64_t>(position) + kStreamHeaderSize + header.length;
    const LONG now = positioned ? ChannelPosition(channel) : 0;
    const bool cut = positioned && position >= 0 && (now < 0 || static_cast<uint64_t>(now) < end);
    found_damage = found_damage || unterminated || cut;
  }
  if (damaged != nullptr) *damaged = found_damage;
  if (attachments.capacity > static_cast<DWORD>(record->attachment_count)) {
    ReAllocBlock(&record->attachments, static_cast<DWORD>(record->attachment_count) * sizeof(AttachmentEntry));
  }
  if (result < 0) return result;
  TakeAddresseeFromRecipients(record);
  return 0;
}

int ReadStoredMessage(MailboxSlot* slot, int16_t entry_index, MessageRecord* record, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  if (const int selected = SelectMessage(slot, entry_index); selected < 0) return selected;
  IndexRecord index_record{};
  if (const int read = ReadIndexRecord(slot, &index_record); read < 0) return read;
  const int result = ReadMessageStream(TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}, record, damaged);
  if (index_record.index_flags & IDXF_BLIND_LIST) record->blind_list_kept |= 1;
  if (index_record.index_flags & IDXF_OWN_COPY) record->keep_copy = 1;
  return result;
}

/*
 * Delivers a composed record: DeliverMessage resolves the three recipient lists into a route tree,
 * stores the sender's own copy if wanted, then sends one copy for each route string, list by list.
 * Each copy is a message stream that goes either into the current mailbox or over a Dispatcher
 * channel, and its sources are checked before it is written. The record itself carries the state
 * between steps: its to-name, copy kind and route buffer are rewritten as delivery goes on.
 * Failures of single copies go to the log and do not stop the others.
 */
#include "compose/delivery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cipher/cipher.h"
#include "compose/delivery_log.h"
#include "compose/first_hops.h"
#include "compose/outgoing_message.h"
#include "compose/route_parser.h"
#include "compose/route_tree.h"
#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "files/dos_files.h"
#include "mailbox/current_mailbox.h"
#include "mailbox/mail_date.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_writer.h"
#include "mailbox/stream_layout.h"
#include "platform/kernel/bytes.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr int kMissingSource = -1;
constexpr size_t kLogLineSize = 80;  // the shared message buffer

KeptCopyListing kept_copy_listing = nullptr;

// Copies the entries out so the block is not locked while files are opened. The count is limited
// by the block's real size: a count of 5 over room for 3 gives 3 entries.
template <typename Entry>
std::vector<Entry> EntriesOf(HGLOBAL block, int16_t count) {
  std::vector<Entry> entries;
  if (block == 0 || count <= 0) return entries;
  const auto* held = static_cast<const Entry*>(LockBlock(block));
  if (held == nullptr) return entries;
  const size_t n = std::min<size_t>(static_cast<size_t>(count), GlobalSize(block) / sizeof(Entry));
  entries.assign(held, held + n);
  UnlockBlock(block);
  return entries;
}

bool FileOpens(const char* path) {
  const TransferChannel file = ChannelOpen(CHANNEL_FILE, path, kChannelReadOnly, nullptr);
  if (file.kind == CHANNEL_DISCARD) return false;
  ChannelClose(file);
  return true;
}

// A stored attachment is sound when its message holds a P record at the recorded offset whose
// whole length lies inside the message file.
bool StoredAttachmentSound(const StoredAttachment& stored) {
  char owner[kMailNameSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(stored.mailbox_name), kMailNameSize, owner, sizeof owner);
  const TransferChannel mailbox = ChannelOpen(CHANNEL_MAILBOX, owner, kChannelReadOnly, mailbox_directory);
  if (mailbox.kind == CHANNEL_DISCARD) return false;
  MailboxSlot* slot = MailboxSlotAt(mailbox.handle);
  bool sound = false;
  BYTE raw[kStreamHeaderSize];
  // The message has to be selected before the move, because the offset counts within that message.
  // Each step runs only if the one before it succeeded.
  if (slot != nullptr && SelectMessage(slot, static_cast<int16_t>(stored.message_index)) == 0 &&
      ChannelMove(mailbox, static_cast<LONG>(stored.record_offset)) >= 0 &&
      ChannelRead(mailbox, raw, kStreamHeaderSize, 0) == static_cast<int>(kStreamHeaderSize)) {
    const StreamHeader header = DecodeStreamHeader(raw);
    const LONG size = FileSize(slot->message_handle);
    // The sum is made in 64 bits, so a large offset plus a large length cannot wrap round to a
    // small number and pass.
    sound = header.tag == 'P' && header.length >= kAttachmentDescriptorSize && size >= 0 &&
            uint64_t{stored.record_offset} + kStreamHeaderSize + header.length <= static_cast<uint64_t>(size);
  }
  ChannelClose(mailbox);
  return sound;
}

// Every source of the P and O records, checked before the first byte of a copy goes out.
int CheckStreamSources(const MessageRecord* record) {
  for (const AttachmentEntry& entry : EntriesOf<AttachmentEntry>(record->attachments, record->attachment_count)) {
    if (entry.stored != 0) {
      if (!StoredAttachmentSound(entry.in_mailbox)) return kMissingSource;
      continue;
    }
    char path[kPathSize];
    bytes::GetText(reinterpret_cast<const BYTE*>(entry.path), kPathSize, path, sizeof path);
    if (!FileOpens(path)) return kMissingSource;
  }
  for (const ObjectEntry& entry : EntriesOf<ObjectEntry>(record->objects, record->object_count)) {
    char path[kObjectPathSize];
    bytes::GetText(reinterpret_cast<const BYTE*>(entry.data_path), kObjectPathSize, path, sizeof path);
    if (!FileOpens(path)) return kMissingSource;
  }
  return 0;
}

void LogFailure(const char* name) { AddLogEntryAbout(name, kDeliveryError, SEVERITY_FAILURE); }
void LogSuccess(const char* name) { AddLogEntryAbout(name, kDeliveryEnded, SEVERITY_PROGRESS); }

// The Dispatcher's reason, cut to one line of the shared buffer.
void LogDispatcherText() {
  char line[kLogLineSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(DispatcherErrorText()), sizeof line, line, sizeof line);
  if (line[0] != '\0') AddLogEntry(line, SEVERITY_NOTICE);
}

// The new block is filled before the old one is freed, so when memory runs out the record keeps
// its former sender text.
int SetSenderText(MessageRecord* record) {
  char from[kMailNameSize];
  bytes::GetText(reinterpret_cast<const BYTE*>(record->from_name), kMailNameSize, from, sizeof from);
  HGLOBAL block = AllocBlock(kMailNameSize);
  auto* text = static_cast<char*>(LockBlock(block));
  if (text == nullptr) {
    FreeBlock(&block);
    return -500;
  }
  std::memcpy(text, from, sizeof from);
  UnlockBlock(block);
  if (record->sender_text != 0) FreeBlock(&record->sender_text);
  record->sender_text = block;
  return 0;
}

// The buffer is sized from the route pool, so this has to come after the route tree has been
// filled.
int UseRouteBuffer(MessageRecord* record) {
  if (record->recipients != 0) FreeBlock(&record->recipients);
  record->recipients = AllocBlock(RoutePoolSize() + kRouteStringSlack);
  return record->recipients != 0 ? 0 : -500;
}

// The next route string of `list_bit` into the route-string buffer: 1, or 0 when none is left.
int NextCopyRoute(MessageRecord* record, WORD list_bit, char hop[kMailNameSize]) {
  // A buffer that cannot be locked counts as no route left, which ends the caller's loop.
  auto* buffer = static_cast<char*>(LockBlock(record->recipients));
  if (buffer == nullptr) return 0;
  const int more = NextRouteString(buffer, GlobalSize(record->recipients), list_bit);
  if (more == 1) FirstHopOf(buffer, hop);
  UnlockBlock(record->recipients);
  return more == 1 ? 1 : 0;
}

int SendThroughDispatcher(const MessageRecord* record) {
  uint8_t descriptor[block::kDescriptorSize] = {};
  DispatcherLookup(record->to_name, descriptor);  // the first-hop check has settled the answer
  const int channel = DispatcherOpenChannel(descriptor, record->to_name, kSendDirection);
  // Channel 0 is no channel either, so it is turned into -1 for callers that test for a negative
  // result.
  if (channel <= 0) return channel < 0 ? channel : -1;
  const TransferChannel link{CHANNEL_DISPATCHER, static_cast<WORD>(channel)};
  const int written = WriteMessageStream(link, record);
  // The channel is closed even after a failed write, and the write's error is then returned in
  // preference to the result of closing.
  const int closed = DispatcherCloseChannel(static_cast<WORD>(channel));
  return written < 0 ? written : closed;
}

}  // namespace

// Returns the listing installed before, so a caller can put it back; null turns the call off.
KeptCopyListing InstallKeptCopyListing(KeptCopyListing listing) {
  const KeptCopyListing previous = kept_copy_listing;
  kept_copy_listing = listing;
  return previous;
}

int WriteMessageStream(TransferChannel channel, const MessageRecord* record) {
  if (const int checked = CheckStreamSources(record); checked < 0) return checked;
  return WriteMessageStreamRecords(channel, record, CurrentMailTime(), CurrentMailDate());
}

// Adds the message, writes its stream and then its index record, each only if the step before
// succeeded. The entry number is kept apart because status is overwritten on the way.
int StoreKeptCopy(MessageRecord* record) {
  bytes::PutText(reinterpret_cast<BYTE*>(record->to_name), kMailNameSize, current_mailbox_name);
  const TransferChannel mailbox =
      ChannelOpen(CHANNEL_MAILBOX, current_mailbox_name, kChannelCreateMailbox, mailbox_directory);
  if (mailbox.kind == CHANNEL_DISCARD) {
    LogFailure(current_mailbox_name);
    return -1;
  }
  MailboxSlot* slot = MailboxSlotAt(mailbox.handle);
  int status = slot != nullptr ? AddMessage(slot) : -1;
  const int entry_index = status;
  if (status >= 0) status = WriteMessageStream(mailbox, record);
  IndexRecord index_record{};
  if (status >= 0) {
    MakeIndexRecord(*record, &index_record);
    index_record.is_new = 0;  // the sender has read it
    status = WriteIndexRecord(slot, index_record);
  }
  // Without its index record the add is given up here and its file removed.
  ChannelClose(mailbox);
  if (status < 0) {
    LogFailure(current_mailbox_name);
    return status;
  }
  LogSuccess(current_mailbox_name);
  // Called only after the mailbox channel is closed and the copy has succeeded, with the index
  // record just written.
  if (kept_copy_listing != nullptr) kept_copy_listing(static_cast<int16_t>(entry_index), index_record);
  return 0;
}

void DeliverCopies(MessageRecord* record, WORD list_bit) {
  // The three lists share one walk position, so each list starts again from the first route
  // string.
  RewindRouteStrings();
  char hop[kMailNameSize];
  while (NextCopyRoute(record, list_bit, hop) == 1) {
    bytes::PutText(reinterpret_cast<BYTE*>(record->to_name), kMailNameSize, hop);
    // A first hop that is the user's own open mailbox needs no Dispatcher; the copy is stored
    // directly and StoreKeptCopy logs the outcome.
    if (current_mailbox_name[0] != '\0' && std::strcmp(hop, current_mailbox_name) == 0) {
      StoreKeptCopy(record);
      continue;
    }
    if (SendThroughDispatcher(record) < 0) {
      LogDispatcherText();
      LogFailure(hop);
    } else {
      LogSuccess(hop);
    }
  }
}

namespace {

// The message's own flag is enough, even with no server set; Resolve deals with that case.
// Otherwise a server and a limit are needed: with a limit of 10, nine elements are sent normally
// and ten go by the bulk server.
bool BulkWanted(const MessageRecord* record) {
  if (record->flags & MSGF_BULK) return true;
  return bulk_server[0] != '\0' && bulk_count > 0 && route_parser.element_count >= static_cast<int>(bulk_count);
}

int Resolve(MessageRecord* record) {
  if (SetSenderText(record) < 0) return ReportError(0, -500);
  // The cipher is set up before the first copy, since the kept copy and all sent copies are
  // written with it.
  PrepareCipher(record->cipher_mode, record->password, &writing_cipher);
  if (BeginRouteTree() < 0) return ReportError(0, -500);
  ResetRouteParser();
  if (int r = AddRecipientText(record->to_list, LIST_TO); r < 0) return r;
  if (int r = AddRecipientText(record->cc_list, LIST_CC); r < 0) return r;
  if (int r = AddRecipientText(record->bcc_list, LIST_BCC); r < 0) return r;
  // With no recipients the delivery still goes on if a copy is to be kept.
  if (route_parser.element_count == 0 && record->keep_copy == 0) return ReportError(0, NO_RECIPIENTS);

  int r = CheckFirstHops();
  const bool shown = r < 0;  // the check shows its own failures
  if (r >= 0 && BulkWanted(record)) {
    if (bulk_server[0] == '\0') {
      // Asking for bulk without a server is only logged; r is unchanged, so the copies go out by
      // their own routes.
      AddLogEntry(kNoBulkServer, SEVERITY_FAILURE);
    } else if (FunnelThroughHop(bulk_server) < 0) {
      r = -500;
    }
  }
  SettleListBits();
  if (r >= 0) r = UseRouteBuffer(record);
  SetCopyKind(record, COPY_KIND_TO);
  // The result is not looked at: StoreKeptCopy logs its own failure, and the recipients still get
  // their copies.
  if (r >= 0 && record->keep_copy != 0) StoreKeptCopy(record);
  // Failures of the first-hop check were shown already, so they are passed on without a second
  // message.
  if (r < 0) return shown ? r : ReportError(0, r);

  DeliverCopies(record, LIST_TO);
  SetCopyKind(record, COPY_KIND_CC);
  DeliverCopies(record, LIST_CC);
  SetCopyKind(record, COPY_KIND_BCC);
  DeliverCopies(record, LIST_BCC);
  FreeBlock(&record->recipients);
  record->recipients = 0;
  // Not negative here even if single copies failed; those appear only in the log.
  return r;
}

}  // namespace

// Resolve leaves at many points, so the route tree is ended here, where every one of them passes.
int DeliverMessage(MessageRecord* record) {
  const int r = Resolve(record);
  EndRouteTree();
  return r;
}

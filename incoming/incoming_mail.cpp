#include "incoming/incoming_mail.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "dispatcher/dispatcher_link.h"
#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "files/file_services.h"
#include "incoming/incoming_options.h"
#include "incoming/mail_alert.h"
#include "incoming/recipient_name.h"
#include "incoming/tune_player.h"
#include "mailbox/mailbox_store.h"
#include "mailbox/message_stream.h"
#include "mailbox/stream_layout.h"
#include "mailboxui/mailbox_list.h"
#include "platform/user/api.h"
#include "shell/errors.h"
#include "shell/shell_state.h"
#include "shell/wait_cursor.h"

namespace {

constexpr int kNoticeText = -11010;  // the text composed in message_buffer
constexpr BYTE kMarkTag[4] = {'R', 'C', 'V', 1};

WORD incoming_guard = 0;
// A notice that came while the guard was held, handled when it is released.
bool notice_waiting = false;
char waiting_name[kRecipientNameSize] = "";

// An H record's texts (subject, to, from) must end within their fields.
bool HeaderTextsEnd(int handle, LONG at, DWORD length) {
  constexpr struct { size_t offset, size; } kTexts[] = {
      {kHeaderSubject, kSubjectSize}, {kHeaderToName, kMailNameSize}, {kHeaderFromName, kMailNameSize}};
  BYTE body[kHeaderBodySize] = {};
  const UINT wanted = static_cast<UINT>(length < kHeaderBodySize ? length : kHeaderBodySize);
  if (FsSeek(handle, at, 0) != at || FsRead(handle, body, wanted) != static_cast<int>(wanted)) return false;
  for (const auto& text : kTexts) {
    if (text.offset + text.size <= wanted && std::memchr(body + text.offset, 0, text.size) == nullptr) return false;
  }
  return true;
}

// True when the message file holds whole records with an H record whose texts end, the last
// record E and nothing after it: a stream cut short or damaged on its way is not a message.
bool StoredStreamIsSound(const MailboxSlot& slot) {
  const int handle = slot.message_handle;
  const LONG size = FileSize(handle);
  bool header_seen = false;
  for (LONG at = 0; size >= 0 && at + static_cast<LONG>(kStreamHeaderSize) <= size;) {
    BYTE raw[kStreamHeaderSize];
    if (FsSeek(handle, at, 0) != at || FsRead(handle, raw, sizeof raw) != static_cast<int>(sizeof raw)) return false;
    const StreamHeader header = DecodeStreamHeader(raw);
    at += static_cast<LONG>(kStreamHeaderSize);
    if (header.tag == 'E') return header_seen && header.length == 0 && at == size;
    if (header.tag < 'A' || header.tag > 'Z' || header.length > static_cast<DWORD>(size - at)) return false;
    if (header.tag == 'H') {
      if (!HeaderTextsEnd(handle, at, header.length)) return false;
      header_seen = true;
    }
    at += static_cast<LONG>(header.length);
  }
  return false;
}

// The file services and the copy's memory helper report their own failures; anything else
// that spoiled the copy (the Dispatcher gone, a stream cut short or damaged) is told here.
void ReportBrokenTransfer(int copied, const char* user) {
  if (copied == -500 || (copied <= -1200 && copied >= -1299)) return;
  std::snprintf(message_buffer, sizeof message_buffer, "Mail for %s came incomplete; it stays waiting.", user);
  ReportError(main_window, kNoticeText);
}

// Reads a message that this mailbox holds already (stored before the close of its first
// receipt was answered) to its end, so that the Dispatcher lets it go.
void ReleaseStoredAgain(TransferChannel source, WORD channel) {
  MessageRecord ignored;
  InitMessageRecord(&ignored);
  CopyMessageStream(&ignored, source, TransferChannel{CHANNEL_DISCARD, 0});
  ReleaseMessageRecord(&ignored);
  DispatcherCloseChannel(channel);
}

// Stores the stream of the open channel as a new message of `slot`: its file and its index
// record are on the disk before the channel is closed, so a message read whole is kept
// whatever happens to the close. A failure removes the new entry and its file. The entry, or
// -1 when nothing is kept.
int StoreMessage(MailboxSlot* slot, WORD channel, const char* user, const BYTE mark[kIndexEntryTailSize],
                 MessageRecord* record, IndexRecord* index_record) {
  const TransferChannel source{CHANNEL_DISPATCHER, channel};
  const int entry = AddMessage(slot);
  if (entry < 0 || MarkEntry(slot, static_cast<int16_t>(entry), mark) < 0) {
    DispatcherCloseChannel(channel);
    return -1;
  }
  const int copied = CopyMessageStream(record, source, TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)});
  if (copied < 0) {
    ReportBrokenTransfer(copied, user);
    DispatcherCloseChannel(channel);  // not read to its end: the Dispatcher keeps it
    return -1;
  }
  // From here the stream has been read to its end, and a close would let the Dispatcher drop
  // it. A stream that is damaged, or cannot be stored, keeps its channel open instead: the
  // Dispatcher holds the message (handing out the rest of the mail meanwhile) until this
  // client ends, and offers it again at the next login.
  if (!StoredStreamIsSound(*slot)) {
    ReportBrokenTransfer(copied, user);
    return -1;
  }
  MakeIndexRecord(*record, index_record);
  if (SyncMessageFile(slot) < 0 || WriteIndexRecord(slot, *index_record) < 0 || SyncIndexFile(slot) < 0) {
    DeleteMessage(slot, static_cast<int16_t>(entry));
    return -1;
  }
  const int closed = DispatcherCloseChannel(channel);
  // -11006: the answer never came; the Dispatcher may have let the message go, so it is kept,
  // and its mark stores it only once if it comes again. Any other failure is the Dispatcher's
  // own: it keeps the message and hands it out again.
  if (closed < 0 && closed != -11006) {
    // Unmarked, so that the message handed out again is stored anew.
    const BYTE none[kIndexEntryTailSize] = {};
    MarkEntry(slot, static_cast<int16_t>(entry), none);
    DeleteMessage(slot, static_cast<int16_t>(entry));
    ReportDispatcherError(main_window, closed);
    return -1;
  }
  return entry;
}

// After a message was stored: its line when its mailbox is shown, the tune and the alert.
void Announce(const char* owner, const char* user, const MessageRecord& record, const IndexRecord& index_record,
              int entry) {
  char line[kListLineSize];
  FormatListLine(line, record.from_name, record.subject, entry, record.date, record.time, record.flags,
                 index_record.index_flags, 1);
  if (InsertMessageLine(owner, line) == 1 && list_mailbox == nullptr) {
    list_mailbox = OpenMailbox(current_mailbox_name, mailbox_directory, false);
    if (list_mailbox != nullptr) CloseIndexFile(list_mailbox);
  }
  const bool priority = (record.flags & MSGF_PRIORITY) != 0;
  if ((incoming_action & INCOMING_BEEP) || priority) {
    // The terminal's bell, once, which marks the window in a terminal multiplexer; a tune that
    // sounds as the bell rings it already.
    if (!TuneRingsTheBell()) MessageBeep(0);
    StartTune();
  }
  if ((incoming_action & INCOMING_POPUP) || priority) {
    ShowMailAlert(record.to_name[0] != '\0' ? record.to_name : user, record.from_name, record.subject, entry, owner);
  }
}

void ReceiveMail(const char* user) {
  char owner[kRecipientNameSize];
  RecipientMailboxName(user, owner);
  BeginWait();
  uint8_t descriptor[block::kDescriptorSize] = {};
  const int incoming = DispatcherGetIncoming(descriptor);
  if (incoming < 0) {
    EndWait();
    ReportDispatcherError(main_window, incoming);
    return;
  }
  const int channel = DispatcherOpenChannel(descriptor, user, CHANNEL_RECEIVE);
  if (channel <= 0) {
    EndWait();
    ReportDispatcherError(main_window, DERR_TEXT_WAITING);
    return;
  }
  MailboxSlot* slot = OpenMailbox(owner, mailbox_directory, true);
  if (slot == nullptr) {
    EndWait();
    DispatcherCloseChannel(static_cast<WORD>(channel));
    return;
  }
  BYTE mark[kIndexEntryTailSize];
  ReceivedMark(descriptor, mark);
  if (FindMarkedEntry(slot, mark, kReceivedLookBack) >= 0) {
    MailboxClose(slot, false);
    ReleaseStoredAgain(TransferChannel{CHANNEL_DISPATCHER, static_cast<WORD>(channel)}, static_cast<WORD>(channel));
    EndWait();
    return;
  }
  MessageRecord record;
  InitMessageRecord(&record);
  IndexRecord index_record{};
  const int entry = StoreMessage(slot, static_cast<WORD>(channel), user, mark, &record, &index_record);
  MailboxClose(slot, false);
  EndWait();
  if (entry >= 0) Announce(owner, user, record, index_record, entry);
  ReleaseMessageRecord(&record);
}

}  // namespace

void ReceivedMark(const uint8_t descriptor[block::kDescriptorSize], BYTE mark[kIndexEntryTailSize]) {
  // Two FNV-1a hashes of the whole descriptor (the spool's message name is random).
  uint64_t first = 14695981039346656037ull;
  uint64_t second = 0x84222325cbf29ce4ull;
  for (size_t i = 0; i < block::kDescriptorSize; ++i) {
    first = (first ^ descriptor[i]) * 1099511628211ull;
    second = (second ^ descriptor[block::kDescriptorSize - 1 - i]) * 1099511628211ull;
  }
  std::memcpy(mark, kMarkTag, sizeof kMarkTag);
  for (int i = 0; i < 8; ++i) mark[4 + i] = static_cast<BYTE>(first >> (8 * i));
  for (int i = 0; i < 4; ++i) mark[12 + i] = static_cast<BYTE>(second >> (8 * i));
}

int HandleIncomingMail(const char* recipient) {
  char user[kRecipientNameSize] = {};
  std::strncpy(user, recipient, sizeof user - 1);
  if (incoming_guard != 0) {
    std::memcpy(waiting_name, user, sizeof waiting_name);
    notice_waiting = true;
    return 0;
  }
  incoming_guard = 1;
  for (;;) {
    ReceiveMail(user);
    if (!notice_waiting) break;
    notice_waiting = false;
    std::memcpy(user, waiting_name, sizeof user);
  }
  incoming_guard = 0;
  return 0;
}

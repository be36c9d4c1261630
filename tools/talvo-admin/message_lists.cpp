/*
 * Opens a message through the client's own file layer, lets the stream reader fill a record, and
 * copies its three list blocks into strings before the record is released.
 */
#include "tools/talvo-admin/message_lists.h"

#include <cstring>

#include "mailbox/message_record.h"
#include "mailbox/message_stream.h"
#include "dispatcher/transfer_channel.h"
#include "files/file_services.h"
#include "platform/kernel/memory.h"
#include "tools/talvo-admin/console_shell.h"
#include "tools/talvo-admin/host_files.h"

namespace {

// A zero handle means no list, while a block that cannot be locked gives an empty text. The
// block's size bounds the search for the terminator.
std::optional<std::string> BlockText(HGLOBAL block) {
  if (block == 0) return std::nullopt;
  const auto* text = static_cast<const char*>(GlobalLock(block));
  if (text == nullptr) return std::string();
  std::string out(text, strnlen(text, GlobalSize(block)));
  GlobalUnlock(block);
  return out;
}

}  // namespace

bool ReadMessageLists(const std::string& host_path, MessageLists* lists) {
  const std::string dos_path = DosPathOfHostFile(host_path);
  if (dos_path.empty()) return false;
  const int file = DosOpen(dos_path.c_str(), 32);  // read, writers denied
  if (file < 0) return false;
  const TransferChannel channel{CHANNEL_FILE, static_cast<WORD>(file)};
  MessageRecord record;
  InitMessageRecord(&record);
  SetPromptAnswer("");  // the lists are never enciphered; a secured body stays unread
  // The reader's outcome is not examined, so true means only that the file opened.
  ReadMessageStream(channel, &record);
  DosClose(file);
  lists->to = BlockText(record.to_list);
  lists->cc = BlockText(record.cc_list);
  lists->bcc = BlockText(record.bcc_list);
  std::memset(record.password, 0, sizeof record.password);
  ReleaseMessageRecord(&record);
  ClearReportedErrors();
  return true;
}

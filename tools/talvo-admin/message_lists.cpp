#include "tools/talvo-admin/message_lists.h"

#include <cstring>

#include "mailbox/message_record.h"
#include "mailbox/message_stream.h"
#include "mailbox/stream_channel.h"
#include "platform/kernel/memory.h"
#include "tools/talvo-admin/console_shell.h"

namespace {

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
  int error = 0;
  StreamChannel channel = OpenFileChannel(host_path.c_str(), false, &error);
  if (channel.kind == CHANNEL_DISCARD) return false;
  MessageRecord record;
  InitMessageRecord(&record);
  SetPromptAnswer("");  // the lists are never enciphered; a secured body stays unread
  ReadMessageStream(&channel, &record);
  CloseFileChannel(&channel);
  lists->to = BlockText(record.to_list);
  lists->cc = BlockText(record.cc_list);
  lists->bcc = BlockText(record.bcc_list);
  std::memset(record.password, 0, sizeof record.password);
  ReleaseMessageRecord(&record);
  ClearReportedErrors();
  return true;
}

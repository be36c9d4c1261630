// Feeds arbitrary bytes to the stream reader as a message file of an open mailbox. The first
// byte picks the answer to a password prompt, so both the right-password path (the key of
// "FUZZ") and the refusals are reached. Every block the reader allocates must be released.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "mailbox/message_stream.h"
#include "mailbox/shell_stand_ins_test.h"
#include "platform/kernel/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int file = memfd_create("fuzz", 0);
  if (file < 0) return 0;
  if (size > 0 && write(file, data, size) != static_cast<ssize_t>(size)) {
    close(file);
    return 0;
  }
  lseek(file, 0, SEEK_SET);
  shell_stand_ins::Reset();
  if (size > 0 && data[0] % 3 == 0) shell_stand_ins::QueueAnswer("fuzz");
  if (size > 0 && data[0] % 3 == 1) shell_stand_ins::QueueAnswer("wrong");

  const size_t blocks_before = platform::memory::LiveBlockCount();
  StreamChannel channel = ChannelOverDescriptor(CHANNEL_MAILBOX, file);
  MessageRecord record;
  ReadMessageStream(&channel, &record);
  ReleaseMessageRecord(&record);
  if (platform::memory::LiveBlockCount() != blocks_before) __builtin_trap();  // a leaked block
  close(file);
  return 0;
}

// Feeds arbitrary bytes to the stream reader as a file. The first byte picks the answer to a
// password prompt, so both the right-password path (the key of "FUZZ") and the refusals are
// reached. Every block the reader allocates must be released.
#include <cstddef>
#include <cstdint>

#include "dispatcher/transfer_channel.h"
#include "mailbox/fuzz_files.h"
#include "mailbox/message_stream.h"
#include "shell/testing/recording_shell.h"
#include "platform/kernel/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int file = fuzz_files::OpenWith("STREAM", data, size);
  if (file < 0) return 0;
  recording_shell::Reset();
  if (size > 0 && data[0] % 3 == 0) recording_shell::QueueAnswer("fuzz");
  if (size > 0 && data[0] % 3 == 1) recording_shell::QueueAnswer("wrong");

  const size_t blocks_before = platform::memory::LiveBlockCount();
  MessageRecord record;
  ReadMessageStream(TransferChannel{CHANNEL_FILE, static_cast<WORD>(file)}, &record);
  ReleaseMessageRecord(&record);
  if (platform::memory::LiveBlockCount() != blocks_before) __builtin_trap();  // a leaked block
  DosClose(file);
  return 0;
}

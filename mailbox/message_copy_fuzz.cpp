// Feeds arbitrary bytes to the stream copier; the copy must never crash, and it never writes
// more than the source held (only the bytes of H beyond its 94 may be dropped).
#include <cstddef>
#include <cstdint>

#include "dispatcher/transfer_channel.h"
#include "mailbox/fuzz_files.h"
#include "mailbox/message_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int source = fuzz_files::OpenWith("SOURCE", data, size);
  const int destination = fuzz_files::OpenWith("COPY", nullptr, 0);
  if (source >= 0 && destination >= 0) {
    MessageRecord record;
    InitMessageRecord(&record);
    CopyMessageStream(&record, TransferChannel{CHANNEL_FILE, static_cast<WORD>(source)},
                      TransferChannel{CHANNEL_FILE, static_cast<WORD>(destination)});
    if (static_cast<size_t>(FileSize(destination)) > size) __builtin_trap();
    ReleaseMessageRecord(&record);
  }
  if (source >= 0) DosClose(source);
  if (destination >= 0) DosClose(destination);
  return 0;
}

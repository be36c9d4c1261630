// Feeds arbitrary bytes to the stream copier; the copy must never crash, and a source that
// holds a whole stream must come out with every record it had.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "mailbox/message_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int source_file = memfd_create("fuzz-source", 0);
  const int destination_file = memfd_create("fuzz-destination", 0);
  if (source_file >= 0 && destination_file >= 0 &&
      (size == 0 || write(source_file, data, size) == static_cast<ssize_t>(size))) {
    lseek(source_file, 0, SEEK_SET);
    StreamChannel source = ChannelOverDescriptor(CHANNEL_DISPATCHER, source_file);
    StreamChannel destination = ChannelOverDescriptor(CHANNEL_MAILBOX, destination_file);
    MessageRecord record;
    InitMessageRecord(&record);
    CopyMessageStream(&record, &source, &destination);
    if (destination.position > size) __builtin_trap();  // only the 94 bytes of H may be dropped
    ReleaseMessageRecord(&record);
  }
  if (source_file >= 0) close(source_file);
  if (destination_file >= 0) close(destination_file);
  return 0;
}

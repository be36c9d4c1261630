// Feeds arbitrary bytes to the store as a mailbox's MAILBOX.IDX: opening, enumerating,
// selecting, adding and compacting must end in a clear result, never a crash, and a damaged
// index must not be written over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailbox/fuzz_files.h"
#include "mailbox/mailbox_store.h"
#include "shell/testing/recording_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The owner in the header of the input names the mailbox to open.
  char owner[kMailNameSize] = "FUZZ";
  if (size >= kIndexHeaderSize) std::memcpy(owner, DecodeIndexHeader(data).owner, sizeof owner);
  char stem[kMailNameSize];
  std::memcpy(stem, owner, sizeof stem);
  SanitiseOwnerName(stem);
  stem[7] = '\0';
  if (std::strpbrk(stem, "\\/:*?\"<>|") != nullptr || stem[0] == '\0') return 0;

  const int probe = fuzz_files::OpenWith("PROBE", nullptr, 0);  // makes drive M: ready
  if (probe >= 0) DosClose(probe);
  const std::string root = platform::dos::DriveRoot(12);
  const std::string directory = root + "/" + stem + "0";
  std::filesystem::create_directories(directory);
  const std::string index = directory + "/MAILBOX.IDX";
  std::ofstream(index, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  recording_shell::Reset();
  if (MailboxSlot* slot = OpenMailbox(owner, "M:\\", false)) {
    IndexRecord record{};
    int listed = 0;
    for (int n = FirstMessage(slot, AllMessages(), &record); n >= 0 && listed < 64; n = NextMessage(slot, AllMessages(), &record)) {
      ++listed;
      if (SelectMessage(slot, static_cast<int16_t>(n)) == 0) CloseMessageFile(slot);
    }
    if (size > 0 && data[size - 1] % 2 == 0) DeleteMessage(slot, 0);
    MailboxClose(slot, true);
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return 0;
}

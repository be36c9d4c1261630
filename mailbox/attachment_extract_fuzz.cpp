// Feeds arbitrary bytes to the extraction as a stored message: its files and objects are
// listed, every file is saved and every object restored. Nothing may read or write past a
// block or the file, no partial output file may stay behind, and every block and file handle
// must be released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "mailbox/attachment_extract.h"
#include "mailbox/attachment_scan.h"
#include "mailbox/fuzz_files.h"
#include "mailbox/mailbox_store.h"
#include "platform/dos/files.h"
#include "platform/headless/driver.h"
#include "platform/kernel/memory.h"
#include "shell/testing/recording_shell.h"

namespace {

constexpr size_t kMostItems = 8;

// The bytes as the one message of mailbox FUZZ under M:\MAIL; the open slot, or nullptr.
MailboxSlot* StoreMessage(const uint8_t* data, size_t size) {
  const int probe = fuzz_files::OpenWith("PROBE", data, 0);  // makes drive M: once
  if (probe >= 0) DosClose(probe);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(std::getenv("TALVO_DRIVE_M")) / "MAIL", ignored);
  std::filesystem::create_directories(std::filesystem::path(std::getenv("TALVO_DRIVE_M")) / "MAIL", ignored);
  MailboxSlot* slot = OpenMailbox("FUZZ", "M:\\MAIL", true);
  if (slot == nullptr) return nullptr;
  if (AddMessage(slot) < 0) {
    MailboxClose(slot, false);
    return nullptr;
  }
  for (size_t at = 0; at < size; at += 16384) {
    const WORD count = static_cast<WORD>(std::min<size_t>(16384, size - at));
    WriteMessageBytes(slot, data + at, count);
  }
  IndexRecord record{};
  WriteIndexRecord(slot, record);
  CloseMessageFile(slot);
  return slot;
}

void EmptyTheClipboard() {
  if (!OpenClipboard(0)) return;
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool display = [] {
    platform::headless::Install();  // the restore's confirmation box is answered at once
    return true;
  }();
  (void)display;
  recording_shell::Reset();
  if (size > 0 && data[0] % 3 == 0) recording_shell::QueueAnswer("fuzz");
  MailboxSlot* slot = StoreMessage(data, size);
  if (slot == nullptr) return 0;
  EmptyTheClipboard();
  const size_t blocks_before = platform::memory::LiveBlockCount();
  const int files_before = platform::dos::OpenFileCount();

  ExtractKey key;
  std::vector<StoredItem> items;
  ListStoredItems(slot, 0, &key, &items);
  CloseMessageFile(slot);
  for (size_t i = 0; i < items.size() && i < kMostItems; ++i) {
    const StoredItem& listed = items[i];
    if (listed.is_object) {
      RestoreClipboardObject(listed.name.c_str(), slot, 0, key, 0);
      continue;
    }
    StoredItem item;
    if (FindStoredItem(slot, 0, key, listed.name.c_str(), false, &item) == 0 && item.sound)
      ExtractFileAttachment(slot, "M:\\OUT.DAT", item.size, item.time, item.date, DecipherFlag(item.flags, key));
    CloseMessageFile(slot);
  }
  std::memset(key.password, 0, sizeof key.password);
  EmptyTheClipboard();  // what a restore put there is the clipboard's, not a leak
  if (platform::memory::LiveBlockCount() != blocks_before) __builtin_trap();  // a leaked block
  if (platform::dos::OpenFileCount() != files_before) __builtin_trap();       // a file left open
  // Only whole files are saved: nothing but OUT.DAT may be beside the inputs.
  for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TALVO_DRIVE_M")))
    if (entry.path().filename().string().rfind(".tmp-", 0) == 0) __builtin_trap();
  MailboxClose(slot, false);
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::getenv("TALVO_DRIVE_M")) / "OUT.DAT", ignored);
  return 0;
}

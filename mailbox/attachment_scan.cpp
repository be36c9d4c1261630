#include "mailbox/attachment_scan.h"

#include <cstring>

#include "cipher/cipher.h"
#include "dispatcher/transfer_channel.h"
#include "files/dos_files.h"
#include "mailbox/message_stream.h"
#include "mailbox/stream_layout.h"
#include "platform/dos/names.h"
#include "platform/kernel/bytes.h"

namespace {

TransferChannel ChannelOf(MailboxSlot* slot) { return TransferChannel{CHANNEL_MAILBOX, MailboxSlotNumber(slot)}; }

// Every record is enciphered as a chain of its own.
void StartRecord(const ExtractKey& key) {
  if (key.mode == 0) return;
  PrepareCipher(key.mode, key.password, &reading_cipher);
  RestartCipherChain(&reading_cipher);
}

// Walks the records of the selected message from its start.
class RecordReader {
 public:
  explicit RecordReader(MailboxSlot* slot) : channel_(ChannelOf(slot)) {
    const LONG size = FileSize(slot->message_handle);
    file_size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  TransferChannel channel() const { return channel_; }

  // The next header; false at E, at the end of the file or on a failed read.
  bool Next(StreamHeader* header) {
    const LONG at = ChannelPosition(channel_);
    if (at < 0) return false;
    body_start_ = static_cast<uint64_t>(at) + kStreamHeaderSize;
    BYTE raw[kStreamHeaderSize];
    if (ChannelRead(channel_, raw, kStreamHeaderSize, 0) != static_cast<int>(kStreamHeaderSize)) return false;
    *header = DecodeStreamHeader(raw);
    return header->tag != 'E';
  }
  // Whether the body of `length` bytes lies inside the file.
  bool BodyFits(DWORD length) const { return body_start_ + length <= file_size_; }
  // Moves to the next record's header; false when the body runs past the file.
  bool SkipBody(DWORD length) {
    if (!BodyFits(length)) return false;
    const LONG position = ChannelPosition(channel_);
    const uint64_t target = body_start_ + length;
    return position >= 0 && ChannelMove(channel_, static_cast<LONG>(target - static_cast<uint64_t>(position))) >= 0;
  }
  // Reads `count` bytes of the body; false when they are not all there.
  bool Read(void* buffer, WORD count, BYTE flags) {
    return ChannelRead(channel_, buffer, count, flags) == static_cast<int>(count);
  }

 private:
  TransferChannel channel_;
  uint64_t file_size_ = 0;
  uint64_t body_start_ = 0;
};

// A P record's descriptor, read from the start of its body.
bool ReadFileItem(RecordReader& reader, const StreamHeader& header, const ExtractKey& key, StoredItem* item) {
  if (header.length < kAttachmentDescriptorSize) return false;
  StartRecord(key);
  BYTE descriptor[kAttachmentDescriptorSize];
  if (!reader.Read(descriptor, kAttachmentDescriptorSize, DecipherFlag(header.flags, key))) return false;
  char name[kAttachmentNameSize];
  bytes::GetText(descriptor + kAttachmentName, kAttachmentNameSize, name, sizeof name);
  item->is_object = false;
  item->name = name;
  item->size = bytes::GetU32(descriptor + kAttachmentSize);
  item->time = bytes::GetU32(descriptor + kAttachmentTime);
  item->date = bytes::GetU32(descriptor + kAttachmentDate);
  item->flags = header.flags;
  item->sound = item->size == header.length - kAttachmentDescriptorSize && reader.BodyFits(header.length);
  return true;
}

// An O record's descriptor, which is never enciphered.
bool ReadObjectItem(RecordReader& reader, const StreamHeader& header, const ExtractKey& key, StoredItem* item) {
  if (header.length < kObjectDescriptorSize) return false;
  StartRecord(key);
  BYTE descriptor[kObjectDescriptorSize];
  if (!reader.Read(descriptor, kObjectDescriptorSize, 0)) return false;
  char name[kObjectNameSize];
  bytes::GetText(descriptor + kObjectName, kObjectNameSize, name, sizeof name);
  item->is_object = true;
  item->name = name;
  item->size = bytes::GetU32(descriptor + kObjectDataSize);
  item->time = item->date = 0;
  item->flags = header.flags;
  item->sound = item->size == header.length - kObjectDescriptorSize && reader.BodyFits(header.length);
  return true;
}

// The A record: the password is asked for once; later passes check the one kept.
int CheckPassword(RecordReader& reader, const StreamHeader& header, ExtractKey* key) {
  if (key->mode != 0) {
    reader.SkipBody(header.length);  // a body that runs past the file ends the walk at the next header
    return 0;
  }
  char password[kMessagePasswordSize] = {};
  const int result = AskMessagePassword(reader.channel(), header, password);
  if (result < 0) return result;
  key->mode = header.flags;
  std::memcpy(key->password, password, sizeof password);
  std::memset(password, 0, sizeof password);
  return 0;
}

std::string Upper(const std::string& text) { return platform::dos::UpperAscii(text); }

}  // namespace

BYTE DecipherFlag(BYTE flags, const ExtractKey& key) {
  return (flags & STREAMF_ENCIPHERED) != 0 && key.mode != 0 ? STREAMF_ENCIPHERED : 0;
}

int ListStoredItems(MailboxSlot* slot, int16_t entry_index, ExtractKey* key, std::vector<StoredItem>* items) {
  items->clear();
  if (const int selected = SelectMessage(slot, entry_index); selected < 0) return selected;
  RecordReader reader(slot);
  StreamHeader header;
  while (reader.Next(&header)) {
    if (header.tag == 'A') {
      if (const int checked = CheckPassword(reader, header, key); checked < 0) return checked;
      continue;
    }
    if (header.tag == 'P' || header.tag == 'O') {
      StoredItem item;
      const bool read = header.tag == 'P' ? ReadFileItem(reader, header, *key, &item)
                                          : ReadObjectItem(reader, header, *key, &item);
      if (!read) break;
      items->push_back(item);
    }
    if (!reader.SkipBody(header.length)) break;
  }
  return 0;
}

int FindStoredItem(MailboxSlot* slot, int16_t entry_index, const ExtractKey& key, const char* name, bool want_object,
                   StoredItem* item) {
  if (const int selected = SelectMessage(slot, entry_index); selected < 0) return selected;
  const int missing = want_object ? kObjectDoesNotExist : kAttachmentNotInList;
  RecordReader reader(slot);
  StreamHeader header;
  const char wanted_tag = want_object ? 'O' : 'P';
  while (reader.Next(&header)) {
    if (header.tag == wanted_tag) {
      const bool read = want_object ? ReadObjectItem(reader, header, key, item) : ReadFileItem(reader, header, key, item);
      if (!read) return missing;
      const bool same = want_object ? Upper(item->name) == name : item->name == name;
      if (same) return 0;
    }
    if (!reader.SkipBody(header.length)) break;
  }
  return missing;
}

std::string ItemListLine(const StoredItem& item) {
  if (item.is_object) return item.name;
  std::string line = item.name;
  if (line.size() < 14) line.resize(14, ' ');
  const DWORD kilobytes = item.size / 1024 + (item.size % 1024 != 0 ? 1 : 0);
  return line + std::to_string(kilobytes) + "k";
}

namespace {

bool IsDeviceStem(const std::string& stem) {
  static const char* const kDevices[] = {"CON", "NUL", "AUX", "PRN", "CLOCK$"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0))
    return stem[3] >= '1' && stem[3] <= '9';
  return false;
}

// Characters a DOS name may hold, besides letters and digits (the full stop separates).
bool IsNameCharacter(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return false;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~.", c) != nullptr;
}

}  // namespace

std::string SafeOutputName(const std::string& stored_name) {
  // The last component: whatever follows the last separator or drive colon.
  const size_t cut = stored_name.find_last_of("\\/:");
  const std::string last = cut == std::string::npos ? stored_name : stored_name.substr(cut + 1);
  std::string kept;
  for (unsigned char c : last)
    if (IsNameCharacter(c)) kept.push_back(static_cast<char>(c));
  // No leading or trailing full stops: "..", "." and ".X" name nothing of their own.
  while (!kept.empty() && kept.front() == '.') kept.erase(kept.begin());
  while (!kept.empty() && kept.back() == '.') kept.pop_back();
  if (kept.empty()) return "_";
  std::string name = platform::dos::DosNameOf(kept);
  const std::string stem = name.substr(0, name.find('.'));
  if (IsDeviceStem(stem)) name = "_" + name;
  return name;
}

/*
 * Fills a message record from a command string in one pass over its characters.
 * ParseMessageCommand collects characters in a ValueText, which serves first for the keyword and
 * then for its value. A ":" turns the collected text into the current field, and a "#" or the end
 * of the string has ApplyValue store the value. List and trail fields take over the collected
 * block itself, the others copy out of it. A negative result ends the loop, and fields stored
 * before it stay in the record.
 */
#include "dde/message_command.h"

#include <cstring>
#include <string>

#include "compose/outgoing_message.h"
#include "files/file_browser.h"
#include "files/paths.h"
#include "platform/kernel/text.h"
#include "shell/block_memory.h"
#include "shell/errors.h"

namespace {

constexpr int kOutOfMemory = -500;
constexpr int kCantFindAttachment = -11041;
constexpr DWORD kValueStep = 32;
constexpr WORD kOpenReadOnly = 0x40;  // read access, others free to share

// The order must match CommandKeyword, because a keyword's number is its index here plus one: "CC"
// at index 3 gives KEYWORD_CC, which is 4.
constexpr const char* kKeywords[] = {"TO",      "FROM",  "SUBJECT", "CC",        "BCC",
                                     "ATTACHMENTS", "MESSAGE", "TRAIL", "CLASS", "ENCRYPT",
                                     "CERTIFIED", "BULK", "KEEP COPY"};

// The text collected for one field: a block that grows in steps of 32 bytes, always
// NUL-terminated.
class ValueText {
 public:
  ~ValueText() { FreeBlock(&block_); }
  bool Append(char c) {
    // Room is needed for the new character and the NUL after it. A 32-byte block therefore holds
    // 31 characters; the 32nd finds 31 + 2 > 32 and the block grows to 64.
    if (length_ + 2 > capacity_) {
      // Steps of 32 bytes, doubled as the text grows, so a long value is not copied over and
      // over.
      const DWORD grown = capacity_ < kValueStep ? kValueStep : capacity_ * 2;
      if (ReAllocBlock(&block_, grown) < 0) return false;
      capacity_ = grown;
    }
    char* text = static_cast<char*>(LockBlock(block_));
    text[length_++] = c;
    text[length_] = '\0';
    UnlockBlock(block_);
    return true;
  }
  // A block holding the text (an empty one when nothing was collected), now the caller's; the
  // value starts empty again. 0 when memory is short.
  HGLOBAL Take() {
    // An empty value still gets a block, so a field given without text ends up with a handle and
    // not 0.
    if (block_ == 0 && ReAllocBlock(&block_, kValueStep) < 0) return 0;
    HGLOBAL taken = block_;
    block_ = 0;
    length_ = capacity_ = 0;
    return taken;
  }
  std::string Text() const {
    if (block_ == 0) return {};
    std::string text(static_cast<const char*>(LockBlock(block_)), length_);
    UnlockBlock(block_);
    return text;
  }
  void Clear() {
    FreeBlock(&block_);
    length_ = capacity_ = 0;
  }
  DWORD length() const { return length_; }

 private:
  HGLOBAL block_ = 0;
  DWORD length_ = 0;
  DWORD capacity_ = 0;
};

bool KeepsLineBreaks(CommandKeyword field) { return field == KEYWORD_MESSAGE || field == KEYWORD_TRAIL; }

// Copies at most size - 1 characters and always ends the field with a NUL. The size must be at
// least 1, as size - 1 would wrap round at 0.
void CopyCut(char* field, size_t size, const std::string& text) {
  const size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Removes outer spaces, and outer tabs too when asked; blanks inside the text stay.
std::string Trimmed(const std::string& text, bool tabs) {
  size_t first = 0, last = text.size();
  while (first < last && (text[first] == ' ' || (tabs && text[first] == '\t'))) ++first;
  while (last > first && (text[last - 1] == ' ' || (tabs && text[last - 1] == '\t'))) --last;
  return text.substr(first, last - first);
}

// Hands the value's block to a text field of the record, upper-cased when asked.
int GiveText(HGLOBAL* field, ValueText* value, bool upper) {
  // The new block is taken before the old one is freed, so when memory is short the field keeps
  // its earlier value.
  HGLOBAL block = value->Take();
  if (block == 0) return kOutOfMemory;
  if (upper) {
    AnsiUpper(static_cast<char*>(LockBlock(block)));
    UnlockBlock(block);
  }
  FreeBlock(field);
  *field = block;
  return 0;
}

// The array and its count go together, so the count never speaks of entries that are gone.
void DropAttachments(MessageRecord* record) {
  FreeBlock(&record->attachments);
  record->attachment_count = 0;
}

// One file of an ATTACHMENTS list; false when the list must not be read further.
bool AttachFile(const std::string& name, MessageRecord* record) {
  char path[kPathBufferSize] = {};
  CopyCut(path, sizeof path, name);
  const int made = MakeFullPath(path);
  // A file that can't be used returns true, so the rest of the list is still tried.
  if (made < 0) {
    // Reading the drive's directory has shown its own message already.
    if (made == FERR_PATH_NOT_FOUND) ReportError(0, made, path);
    return true;
  }
  const int handle = DosOpen(path, kOpenReadOnly);
  if (handle < 0) {
    ReportError(0, kCantFindAttachment, path);
    return true;
  }
  // Seeking to the end gives the file's size; the file is opened only for this and to see that it
  // is there.
  const LONG size = DosSeek(handle, 0, 2);
  DosClose(handle);
  const int count = record->attachment_count;
  // The array grows by exactly one entry per file. The count is raised only after the entry is
  // written, so it covers finished entries alone.
  if (ReAllocBlock(&record->attachments, static_cast<DWORD>((count + 1) * sizeof(AttachmentEntry))) < 0) {
    ReportError(0, kOutOfMemory);
    DropAttachments(record);
    // This ends the list but not the parse: the fields after ATTACHMENTS are still read.
    return false;
  }
  AttachmentEntry entry{};
  entry.stored = 0;
  char drive[kDriveTextSize], directory[kDirectoryTextSize], file_name[kNameTextSize];
  SplitPath(path, drive, directory, file_name);
  CopyCut(entry.name, sizeof entry.name, file_name);
  entry.size = size < 0 ? 0 : static_cast<DWORD>(size);
  CopyCut(entry.path, sizeof entry.path, path);
  auto* entries = static_cast<AttachmentEntry*>(LockBlock(record->attachments));
  entries[count] = entry;
  UnlockBlock(record->attachments);
  record->attachment_count = static_cast<int16_t>(count + 1);
  return true;
}

// Takes the first word of each comma-separated item. "a.txt B.TXT, , C.TXT" attaches a.txt and
// C.TXT: B.TXT follows a name without a comma between, and the blank item is skipped with the
// separators.
void AttachFiles(const std::string& list, MessageRecord* record) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && (list[at] == ' ' || list[at] == ',')) ++at;
    const size_t start = at;
    while (at < list.size() && list[at] != ' ' && list[at] != ',') ++at;
    const std::string name = list.substr(start, at - start);
    // Whatever follows the name up to the next comma is ignored.
    while (at < list.size() && list[at] != ',') ++at;
    // The name is empty only when blanks or commas ended the list.
    if (name.empty()) continue;
    if (!AttachFile(name.substr(0, kPathBufferSize - 1), record)) return;
  }
}

// Applies the finished value to the field; 0 or -500.
int ApplyValue(CommandKeyword field, ValueText* value, MessageRecord* record) {
  switch (field) {
    case KEYWORD_TO: return GiveText(&record->to_list, value, true);
    case KEYWORD_CC: return GiveText(&record->cc_list, value, true);
    case KEYWORD_BCC: return GiveText(&record->bcc_list, value, true);
    case KEYWORD_TRAIL: return GiveText(&record->trail, value, true);
    case KEYWORD_MESSAGE: {
      // Checked before the body is touched, so a refused MESSAGE leaves the record's body as it
      // was.
      if (value->length() > kLongestCommandMessage) return kOutOfMemory;
      const std::string text = value->Text();
      // The collected block is released before the body is set, as the text has been copied out.
      value->Clear();
      return SetMessageBody(record, text.c_str(), text.size());
    }
    case KEYWORD_FROM: {
      std::string name = value->Text();
      AnsiUpper(name.data());
      CopyCut(record->from_name, sizeof record->from_name, name);
      break;
    }
    case KEYWORD_SUBJECT: CopyCut(record->subject, sizeof record->subject, value->Text()); break;
    case KEYWORD_ATTACHMENTS: AttachFiles(value->Text(), record); break;
    case KEYWORD_CLASS: {
      const std::string chosen = Trimmed(value->Text(), false);
      // "!" adds the priority bit and leaves the class bits alone, so "CLASS:3#CLASS:!" keeps
      // both.
      if (chosen == "!") {
        record->flags |= MSGF_PRIORITY;
      } else if (chosen == "1" || chosen == "2" || chosen == "3") {
        // The digit replaces the class bits with 0 to 2: "3" gives '3' - '1' = 2. Other values,
        // such as "4" or "12", change nothing.
        record->flags = static_cast<WORD>((record->flags & ~MSGF_CLASS) | (chosen[0] - '1'));
      }
      break;
    }
    case KEYWORD_ENCRYPT:
      // The size passed is one less than kMessagePasswordSize, so with the NUL the password keeps
      // at most kMessagePasswordSize - 2 characters.
      CopyCut(record->password, kMessagePasswordSize - 1, value->Text());
      record->cipher_mode = 1;
      record->flags |= MSGF_SECURE;
      break;
    // For this and the next two keywords the keyword alone counts; their value is ignored.
    case KEYWORD_CERTIFIED: record->flags |= MSGF_CERTIFIED; break;
    case KEYWORD_BULK: record->flags |= MSGF_BULK; break;
    case KEYWORD_KEEP_COPY: record->keep_copy = 1; break;
    case KEYWORD_NONE:
    case KEYWORD_UNKNOWN: break;
  }
  // Text that belongs to no field is dropped here too, so "hello#TO:X" starts TO with an empty
  // value.
  value->Clear();
  return 0;
}

}  // namespace

CommandKeyword FindCommandKeyword(const char* text) {
  std::string keyword = Trimmed(text, true);
  AnsiUpper(keyword.data());
  for (size_t i = 0; i < std::size(kKeywords); ++i)
    if (keyword == kKeywords[i]) return static_cast<CommandKeyword>(i + 1);
  return KEYWORD_UNKNOWN;
}

int ParseMessageCommand(const char* command, MessageRecord* record) {
  CommandKeyword field = KEYWORD_NONE;
  ValueText value;
  int result = 0;
  for (const char* at = command; *at != '\0' && result == 0; ++at) {
    const char c = *at;
    // A "#" ends the field wherever it stands, so no value can contain one.
    if (c == '#') {
      result = ApplyValue(field, &value, record);
      field = KEYWORD_NONE;
    } else if (c == ':' && field == KEYWORD_NONE) {
      // An unknown keyword differs from KEYWORD_NONE, so later colons are collected as value text
      // and the whole value is dropped at the next "#".
      field = FindCommandKeyword(value.Text().c_str());
      value.Clear();
    } else if ((c == '\r' || c == '\n') && !KeepsLineBreaks(field)) {
      // The "\r" is dropped and the "\n" becomes a space, so "one\r\ntwo" reads "one two". This
      // holds for keywords as well, since no field is set while they are collected.
      if (c == '\n' && !value.Append(' ')) result = kOutOfMemory;
    } else if (!value.Append(c)) {
      result = kOutOfMemory;
    }
  }
  // The last field has no "#" after it and is stored here.
  if (result == 0) result = ApplyValue(field, &value, record);
  if (result < 0) ReportError(0, kOutOfMemory);
  return result;
}

/*
 * Joins the parts of a message record into one new NUL-terminated text block, and grows the block
 * of trail lines that such a text quotes. The parts are gathered as views first, then measured,
 * then copied, so the text's block is allocated once at its final size. The views point into the
 * record and its locked blocks, so the locks have to last until the copy is done. Trail lines are
 * written at fixed columns straight into the grown block.
 */
#include "mailbox/message_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "mailbox/current_mailbox.h"
#include "shell/block_memory.h"

namespace {

constexpr size_t kMostNameCharacters = kMailNameSize - 1;

// The texts of a record's blocks, locked while the message text is put together.
class LockedTexts {
 public:
  LockedTexts() = default;
  LockedTexts(const LockedTexts&) = delete;
  LockedTexts& operator=(const LockedTexts&) = delete;
  ~LockedTexts() {
    // Lock notes a handle once per successful call, so a block locked twice is unlocked twice and
    // one that failed to lock is left alone.
    for (HGLOBAL block : locked_) UnlockBlock(block);
  }
  // The block's bytes up to the NUL or the block's end; empty for a handle without a block.
  std::string_view Text(HGLOBAL block) {
    const void* bytes = Lock(block);
    if (bytes == nullptr) return {};
    const auto* text = static_cast<const char*>(bytes);
    return {text, strnlen(text, GlobalSize(block))};
  }
  const void* Lock(HGLOBAL block) {
    if (block == 0) return nullptr;
    void* bytes = LockBlock(block);
    if (bytes != nullptr) locked_.push_back(block);
    return bytes;
  }

 private:
  std::vector<HGLOBAL> locked_;
};

// The view ends at the first NUL or after size characters, and is valid only while the caller's
// array is.
std::string_view Field(const char* field, size_t size) { return {field, strnlen(field, size)}; }

// Writes neither NUL nor padding: a short text leaves the blanks behind it, a long one is cut to
// most characters.
void Put(char* line, size_t column, std::string_view text, size_t most) {
  std::memcpy(line + column, text.data(), std::min(text.size(), most));
}

void WriteTrailLine(char* line, const char* label, const char* name, MailDate date, MailTime time) {
  std::memset(line, ' ', kTrailLineSize);
  line[kTrailLineSize] = '\0';
  char date_text[kMailDateTextSize];
  char time_text[kMailTimeTextSize];
  FormatMailDate(date, date_text);
  FormatMailTime(time, time_text);
  Put(line, 0, label, kTrailNameColumn);
  Put(line, kTrailNameColumn, Field(name, kMostNameCharacters), kMostNameCharacters);
  Put(line, kTrailDateColumn, date_text, kMailDateTextSize - 1);
  Put(line, kTrailTimeColumn, time_text, kMailTimeTextSize - 1);
  line[kTrailEndColumn] = '\r';
  line[kTrailEndColumn + 1] = '\n';
}

}  // namespace

HGLOBAL BuildMessageText(const MessageRecord* record) {
  // Its destructor runs on every return, so the blocks stay locked until the last piece is copied
  // and are unlocked on the failing paths too.
  LockedTexts texts;
  char date_text[kMailDateTextSize];
  char time_text[kMailTimeTextSize];
  FormatMailDate(record->date, date_text);
  FormatMailTime(record->time, time_text);

  std::vector<std::string_view> pieces;
  pieces.push_back("To: ");
  pieces.push_back(record->to_list != 0 ? texts.Text(record->to_list)
                                        : Field(record->to_name, kMostNameCharacters));
  pieces.push_back("\r\nFrom: ");
  pieces.push_back(record->sender_text != 0 ? texts.Text(record->sender_text)
                                            : Field(record->from_name, kMostNameCharacters));
  pieces.push_back("\r\nSubject: ");
  pieces.push_back(Field(record->subject, kSubjectSize - 1));
  pieces.push_back("\r\nDate: ");
  pieces.push_back(date_text);
  pieces.push_back("    Time: ");
  pieces.push_back(time_text);
  pieces.push_back("\r\n\r\n");
  if (record->trail != 0) {
    pieces.push_back(texts.Text(record->trail));
    pieces.push_back("\r\n");
  }
  if (record->body != 0) pieces.push_back(texts.Text(record->body));
  if (record->cc_list != 0) {
    pieces.push_back("\r\n\r\n");
    pieces.push_back("cc: ");
    pieces.push_back(texts.Text(record->cc_list));
  }
  if (record->attachment_count > 0 || record->object_count > 0) {
    pieces.push_back("\r\n\r\n");
    pieces.push_back("encl: ");
    // Only the entries the block really holds are named, whatever the count says.
    const auto* entries = static_cast<const AttachmentEntry*>(texts.Lock(record->attachments));
    const size_t held = entries == nullptr ? 0 : GlobalSize(record->attachments) / sizeof(AttachmentEntry);
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // A count of 5 on a block with room for one entry names one.
    const size_t count = std::min(held, static_cast<size_t>(std::max<int16_t>(record->attachment_count, 0)));
    for (size_t i = 0; i < count; ++i) {
      pieces.push_back(Field(entries[i].name, sizeof entries[i].name));
      pieces.push_back(" ");
    }
  }

  uint64_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  // The sum is 64 bits wide, so it cannot wrap before this test, and the cast to DWORD below keeps
  // its value.
  if (length + 1 > UINT32_MAX) return 0;
  HGLOBAL block = AllocBlock(static_cast<DWORD>(length + 1));
  if (block == 0) return 0;
  auto* out = static_cast<char*>(LockBlock(block));
  if (out == nullptr) {
    FreeBlock(&block);
    return 0;
  }
  for (std::string_view piece : pieces) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  *out = '\0';
  UnlockBlock(block);
  return block;
}

HGLOBAL AppendTrailLine(const char* sender_name, MailDate date, MailTime time, const char* label, HGLOBAL trail) {
  const bool started = trail == 0;
  size_t at = kTrailLineSize;
  if (started) {
    trail = AllocBlock(2 * kTrailLineSize + 1);
    if (trail == 0) return 0;
  } else {
    const auto* text = static_cast<const char*>(LockBlock(trail));
    if (text == nullptr) return 0;
    // The new line starts where the old text's NUL stands, so spare bytes behind that NUL do not
    // end up between the lines.
    at = strnlen(text, GlobalSize(trail));
    UnlockBlock(trail);
    if (at + kTrailLineSize + 1 > UINT32_MAX || ReAllocBlock(&trail, static_cast<DWORD>(at + kTrailLineSize + 1)) < 0)
      return 0;
  }
  auto* text = static_cast<char*>(LockBlock(trail));
  if (text == nullptr) {
    // Frees only a block made here; a trail that was passed in still belongs to the caller.
    if (started) FreeBlock(&trail);
    return 0;
  }
  // This line has to be written first: its NUL falls on offset 70, where the second line then puts
  // its label. In the other order the NUL would cut the trail off there.
  if (started) WriteTrailLine(text, kOriginatedBy, sender_name, date, time);
  WriteTrailLine(text + at, label, current_mailbox_name, CurrentMailDate(), CurrentMailTime());
  UnlockBlock(trail);
  return trail;
}

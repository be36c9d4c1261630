#include <cstring>

#include "edittext/edit_text_files.h"
#include "shell/block_memory.h"

namespace {

constexpr size_t kNoBlank = static_cast<size_t>(-1);

// One pass over the text, writing the wrapped text to `out` when it is not null; returns the
// wrapped length either way, so a first pass sizes the block for the second. A break at a
// blank moves at most the rest of one line, so the whole is linear in the text.
size_t Wrap(const char* in, size_t length, size_t most, char* out) {
  size_t put = 0;          // bytes written so far
  size_t line = 0;         // characters in the line being written
  size_t blank = kNoBlank;  // where the line's last blank went
  for (size_t i = 0; i < length; ++i) {
    const char c = in[i];
    if (c == '\n' || c == '\r') {
      if (c == '\n') {
        line = 0;
        blank = kNoBlank;
      }
      if (out != nullptr) out[put] = c;
      ++put;
      continue;
    }
    if (line == most) {
      if (blank != kNoBlank) {
        // The blank becomes CR LF: what followed it on the line moves one byte on.
        if (out != nullptr) {
          std::memmove(out + blank + 2, out + blank + 1, put - blank - 1);
          out[blank] = '\r';
          out[blank + 1] = '\n';
        }
        ++put;
        line = put - (blank + 2);
      } else {
        if (out != nullptr) {
          out[put] = '\r';
          out[put + 1] = '\n';
        }
        put += 2;
        line = 0;
      }
      blank = kNoBlank;
    }
    if (c == ' ') blank = put;
    if (out != nullptr) out[put] = c;
    ++put;
    ++line;
  }
  return put;
}

}  // namespace

int WrapText(HGLOBAL* block, int width) {
  constexpr int kNoMemory = -500;
  const auto* text = width >= 0 ? static_cast<const char*>(LockBlock(*block)) : nullptr;
  if (text == nullptr) return kNoMemory;
  const size_t length = strnlen(text, GlobalSize(*block));
  const size_t most = static_cast<size_t>(width) + 1;
  const size_t wrapped = Wrap(text, length, most, nullptr);
  HGLOBAL fresh = wrapped < 0xFFFFFFFFu ? AllocBlock(static_cast<DWORD>(wrapped + 1)) : 0;
  auto* out = fresh != 0 ? static_cast<char*>(LockBlock(fresh)) : nullptr;
  if (out == nullptr) {
    FreeBlock(&fresh);
    UnlockBlock(*block);
    return kNoMemory;
  }
  Wrap(text, length, most, out);
  out[wrapped] = '\0';
  UnlockBlock(fresh);
  UnlockBlock(*block);
  FreeBlock(block);
  *block = fresh;
  return 0;
}

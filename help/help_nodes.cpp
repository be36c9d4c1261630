/*
 * Turns one node of a help file into a HelpNode, reading bytes through the callback of the file
 * view. A four-byte header gives the kind in its first byte and a little-endian 16-bit count in
 * its last two; the body follows. The result is built in a local node and moved to the caller only
 * when complete. A second function offers the same kind of view over bytes in memory.
 */
#include "help/help_nodes.h"

#include <cstring>

namespace {

WORD Word(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }

// Reads exactly `count` bytes at `offset`, all of them inside the file.
bool ReadWhole(const HelpFileView& file, DWORD offset, DWORD count, std::string* bytes) {
  // Comparing the count with the bytes left avoids the sum offset + count, which could wrap around
  // in 32 bits. The first test keeps the subtraction from wrapping.
  if (offset > file.size || count > file.size - offset) return false;
  bytes->assign(count, '\0');
  DWORD done = 0;
  while (done < count) {
    const int got = file.read_at(offset + done, bytes->data() + done, static_cast<UINT>(count - done));
    // A short read is continued, but a read of 0 bytes must fail or the loop would never end.
    if (got <= 0) return false;
    done += static_cast<DWORD>(got);
  }
  return true;
}

}  // namespace

bool ReadHelpNode(const HelpFileView& file, DWORD offset, HelpNode* node) {
  std::string header;
  if (!ReadWhole(file, offset, kHelpHeaderBytes, &header)) return false;
  const BYTE kind = static_cast<BYTE>(header[0]);
  const DWORD count = Word(reinterpret_cast<const BYTE*>(header.data()) + 2);
  const DWORD body = offset + kHelpHeaderBytes;
  HelpNode read;
  read.kind = kind;
  std::string bytes;
  if (kind == HELP_NODE_TEXT) {
    if (!ReadWhole(file, body, count, &bytes)) return false;
    read.text.assign(bytes.c_str());  // the edit control shows the text up to a NUL
  } else if (kind == HELP_NODE_MENU) {
    // Each topic takes 27 bytes, so even 65535 topics come to 1769445 bytes and the product cannot
    // overflow.
    if (!ReadWhole(file, body, count * (2 + kHelpTitleBytes), &bytes)) return false;
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    for (DWORD i = 0; i < count; ++i) {
      read.topics.push_back(Word(data + 2 * i));
      // All offsets come before the first title: with 3 topics, the title at index 1 starts at
      // byte 6 + 25 = 31.
      const char* title = reinterpret_cast<const char*>(data + 2 * count + i * kHelpTitleBytes);
      read.titles.emplace_back(title, strnlen(title, kHelpTitleBytes - 1));
    }
  } else {
    return false;
  }
  *node = std::move(read);
  return true;
}

// The view keeps only the pointer, so the bytes must outlive it.
HelpFileView HelpBytesView(const BYTE* data, DWORD size) {
  HelpFileView view;
  view.size = size;
  view.read_at = [data, size](DWORD offset, void* buffer, UINT count) {
    if (offset >= size) return 0;
    const DWORD take = count < size - offset ? count : size - offset;
    std::memcpy(buffer, data + offset, take);
    return static_cast<int>(take);
  };
  return view;
}

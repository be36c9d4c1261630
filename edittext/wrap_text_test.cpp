#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "edittext/edit_text_files.h"
#include "platform/kernel/memory.h"
#include "shell/block_memory.h"

namespace {

// The text wrapped at the editor's width, or "<-500>".
std::string Wrapped(const std::string& text, int width = kWrapWidth) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
  UnlockBlock(block);
  std::string out = "<-500>";
  if (WrapText(&block, width) == 0) {
    const auto* bytes = static_cast<const char*>(LockBlock(block));
    out.assign(bytes, strnlen(bytes, GlobalSize(block)));
    UnlockBlock(block);
  }
  FreeBlock(&block);
  return out;
}

std::vector<size_t> LineLengths(const std::string& text) {
  std::vector<size_t> lengths;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) lengths.push_back(end - start);
  lengths.push_back(text.size() - start);
  return lengths;
}

TEST(WrapText, BreaksAtTheLastBlankOrBeforeTheCharacterThatDoesNotFit) {
  const std::string word70(70, 'w');
  struct Case {
    std::string text, wrapped;
  } cases[] = {
      {std::string(76, 'a'), std::string(76, 'a')},                       // a full line stays
      {std::string(77, 'a'), std::string(76, 'a') + "\r\na"},              // one too many
      {word70 + " abcdefgh", word70 + "\r\nabcdefgh"},                      // the blank becomes the break
      {word70 + " abc defghijk", word70 + " abc\r\ndefghijk"},             // the last blank of the line
      {std::string(76, 'a') + "\r\n" + std::string(10, 'b'), std::string(76, 'a') + "\r\n" + std::string(10, 'b')},
      {"short\r\nlines\r\n\r\nstay", "short\r\nlines\r\n\r\nstay"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrapped(c.text), c.wrapped) << c.text;
  EXPECT_EQ(LineLengths(Wrapped(std::string(200, 'x'))), (std::vector<size_t>{76, 76, 48}));
  // A line's own break restarts the count: 50 + 50 characters need no break.
  EXPECT_EQ(Wrapped(std::string(50, 'x') + "\r\n" + std::string(50, 'y')).find("\r\n"), 50u);
}

TEST(WrapText, MemoryShortLeavesTheTextAsItWas) {
  HGLOBAL block = AllocBlock(201);
  std::memset(LockBlock(block), 'x', 200);
  UnlockBlock(block);
  const HGLOBAL before = block;
  platform::memory::FailNextAllocations(1);
  EXPECT_EQ(WrapText(&block, kWrapWidth), -500);
  EXPECT_EQ(block, before);
  EXPECT_EQ(strnlen(static_cast<const char*>(LockBlock(block)), 201), 200u);
  UnlockBlock(block);
  FreeBlock(&block);
}

// Whether `wrapped` is `text` with breaks added: each CR LF of `wrapped` that `text` lacks
// stands for a blank of `text` or for nothing.
bool OnlyBreaksAdded(const std::string& text, const std::string& wrapped) {
  // reachable[i]: text[0..i) matches wrapped[0..j) for the j of this step.
  std::vector<char> reachable(text.size() + 1, 0), next(text.size() + 1);
  reachable[0] = 1;
  for (size_t j = 0; j < wrapped.size();) {
    std::fill(next.begin(), next.end(), 0);
    const bool added = wrapped.compare(j, 2, "\r\n") == 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (!reachable[i]) continue;
      if (i < text.size() && text[i] == wrapped[j] && !added) next[i + 1] = 1;
      if (added) {
        next[i] = 1;                                                   // inserted
        if (i < text.size() && text[i] == ' ') next[i + 1] = 1;        // a blank replaced
        if (text.compare(i, 2, "\r\n") == 0) next[i + 2] = 1;         // the text's own
      }
    }
    j += added ? 2 : 1;
    reachable.swap(next);
  }
  return reachable[text.size()] != 0;
}

TEST(WrapText, RandomTextsKeepEveryLineShortAndOnlyGainBreaks) {
  std::mt19937 random(20261225);
  const char alphabet[] = "abcdefghij      ";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 1200;
    for (size_t i = 0; i < length; ++i) {
      if (random() % 97 == 0) {
        text += "\r\n";
      } else {
        text += alphabet[random() % (sizeof alphabet - 1)];
      }
    }
    const std::string wrapped = Wrapped(text);
    for (size_t line : LineLengths(wrapped)) ASSERT_LE(line, 76u) << text;
    ASSERT_TRUE(OnlyBreaksAdded(text, wrapped)) << text << "\n--\n" << wrapped;
  }
}

}  // namespace

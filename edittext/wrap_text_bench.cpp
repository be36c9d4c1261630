// WrapText breaks a text in one pass into a new block. Baseline: copying the same bytes into a
// new block, in the same run; the ratio stays flat across sizes (a wrap that moved the rest of
// the text at each break would grow with the square of the size).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "edittext/edit_text_files.h"
#include "shell/block_memory.h"

namespace {

// Long lines of words: each 2,000 characters, so that every line takes many breaks.
std::string LongLines(size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    for (int word = 0; word < 250; ++word) text += "wrapping ";
    text += "\r\n";
  }
  text.resize(bytes);
  return text;
}

HGLOBAL BlockOf(const std::string& text) {
  HGLOBAL block = AllocBlock(static_cast<DWORD>(text.size() + 1));
  std::memcpy(LockBlock(block), text.c_str(), text.size() + 1);
  UnlockBlock(block);
  return block;
}

void BM_WrapText(benchmark::State& state) {
  const std::string text = LongLines(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    HGLOBAL block = BlockOf(text);
    state.ResumeTiming();
    if (WrapText(&block, kWrapWidth) != 0) state.SkipWithError("WrapText failed");
    state.PauseTiming();
    FreeBlock(&block);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CopyIntoANewBlock(benchmark::State& state) {
  const std::string text = LongLines(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    HGLOBAL block = BlockOf(text);
    state.ResumeTiming();
    HGLOBAL copy = AllocBlock(static_cast<DWORD>(text.size() + 1));
    std::memcpy(LockBlock(copy), LockBlock(block), text.size() + 1);
    UnlockBlock(copy);
    UnlockBlock(block);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    FreeBlock(&copy);
    FreeBlock(&block);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_WrapText)->Arg(64 << 10)->Arg(512 << 10)->Arg(4 << 20);
BENCHMARK(BM_CopyIntoANewBlock)->Arg(64 << 10)->Arg(512 << 10)->Arg(4 << 20);

}  // namespace

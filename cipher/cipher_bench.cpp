// Enciphering and deciphering a 64 MB body, next to a plain memcpy of the same buffer as the
// baseline of what moving the bytes costs at all.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cipher/cipher.h"

namespace {

constexpr size_t kBodySize = 64u * 1024u * 1024u;

// Built once, on the first call, and then shared by the three benchmarks.
std::vector<uint8_t>& Source() {
  static std::vector<uint8_t> source = [] {
    std::vector<uint8_t> bytes(kBodySize);
    // The cast keeps the low byte, so the data runs 7, 138, 13 and repeats after 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
  }();
  return source;
}

void BM_MemcpyBaseline(benchmark::State& state) {
  // The vector zeroes its memory here, outside the timed loop.
  std::vector<uint8_t> out(kBodySize);
  for (auto _ : state) {
    std::memcpy(out.data(), Source().data(), kBodySize);
    // These two calls make the copied bytes count as used; otherwise the compiler could drop the
    // copy.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBodySize));
}

void BM_Encipher(benchmark::State& state) {
  std::vector<uint8_t> out(kBodySize);
  CipherState cipher;
  PrepareCipher(CIPHER_MODE_CHAINED, "benchmark", &cipher);
  for (auto _ : state) {
    // Starts each pass from chain 0, so the iterations do identical work.
    RestartCipherChain(&cipher);
    EncipherBytes(&cipher, Source().data(), out.data(), kBodySize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBodySize));
}

void BM_Decipher(benchmark::State& state) {
  std::vector<uint8_t> out(kBodySize);
  CipherState cipher;
  PrepareCipher(CIPHER_MODE_CHAINED, "benchmark", &cipher);
  for (auto _ : state) {
    RestartCipherChain(&cipher);
    // The source was never enciphered, so the output means nothing; the cost is the same because
    // no step depends on the byte values.
    DecipherBytes(&cipher, Source().data(), out.data(), kBodySize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBodySize));
}

}  // namespace

BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decipher)->Unit(benchmark::kMillisecond);

// A small driver for fuzz targets when the compiler has no libFuzzer: it feeds every file of
// a corpus folder to the target, then random mutations of them (and of empty input) until the
// time is up. A crash or sanitizer report fails the run, which is all CI needs.
//
//   target [--seconds N] [corpus-dir...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Bytes Mutate(Bytes input, std::mt19937& random) {
  const int steps = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < steps; ++i) {
    switch (random() % 6) {
      case 0:  // flip a byte
        if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      case 1:  // insert a random byte
        input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : random() % (input.size() + 1)),
                     static_cast<uint8_t>(random()));
        break;
      case 2:  // cut the tail
        if (!input.empty()) input.resize(random() % input.size());
        break;
      case 3:  // an interesting byte: 0, 0xFF, 0x7F, 0x80, newline
      {
        static const uint8_t kInteresting[] = {0, 0xFF, 0x7F, 0x80, '\n', '\r', ' ', ';', ',', '='};
        if (!input.empty()) input[random() % input.size()] = kInteresting[random() % sizeof kInteresting];
        break;
      }
      case 4:  // duplicate a slice
        if (input.size() > 1 && input.size() < (1u << 20)) {
          size_t from = random() % input.size();
          size_t length = 1 + random() % (input.size() - from);
          Bytes slice(input.begin() + static_cast<long>(from), input.begin() + static_cast<long>(from + length));
          input.insert(input.begin() + static_cast<long>(random() % (input.size() + 1)), slice.begin(), slice.end());
        }
        break;
      default:  // a 16- or 32-bit field set to a large value
        if (input.size() >= 4) {
          size_t at = random() % (input.size() - 3);
          uint32_t value = (random() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
          for (int b = 0; b < 4; ++b) input[at + static_cast<size_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
        }
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<Bytes> corpus{Bytes{}};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
      continue;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (entry.is_regular_file()) corpus.push_back(ReadWholeFile(entry.path()));
    }
  }
  for (const Bytes& input : corpus) Run(input);

  std::mt19937 random(12345);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    Bytes input = Mutate(corpus[random() % corpus.size()], random);
    Run(input);
    if (input.size() < 4096 && random() % 64 == 0) corpus.push_back(std::move(input));
    ++runs;
  }
  std::printf("%ld runs over a corpus of %zu inputs\n", runs, corpus.size());
  return 0;
}

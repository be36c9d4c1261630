// Feeds arbitrary bytes to the frame decoder, as a hostile peer could; a frame that decodes
// must encode again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::desktop::Frame frame;
  if (!platform::desktop::DecodeFrame(data, size, &frame)) return 0;
  platform::desktop::Bytes again = platform::desktop::EncodeFrame(frame);
  if (again.size() != size + 4 || std::memcmp(again.data() + 4, data, size) != 0) std::abort();
  return 0;
}

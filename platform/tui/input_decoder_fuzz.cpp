// Feeds arbitrary terminal input to the decoder in pieces, at varying times. Whatever comes,
// it must not crash, must give cells that are not negative, and must hold nothing once the
// Escape timeout has passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/tui/input_decoder.h"

using platform::tui::InputDecoder;
using platform::tui::MouseEvent;
using platform::tui::TerminalEvent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  int64_t now = 0;
  size_t pos = 0;
  while (pos < size) {
    // Each piece starts with a byte giving its length and the time that passed before it.
    uint8_t control = data[pos++];
    size_t length = std::min<size_t>(control & 0x1F, size - pos);
    now += (control >> 5) * 15;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + pos), length), now, events);
    pos += length;
  }
  decoder.Expire(now + 1000, events);
  if (decoder.TimeoutMs(now + 1000) != -1) std::abort();
  for (const TerminalEvent& event : events) {
    if (auto* mouse = std::get_if<MouseEvent>(&event); mouse && (mouse->x < 0 || mouse->y < 0)) {
      std::abort();
    }
  }
  return 0;
}

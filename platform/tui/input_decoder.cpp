#include "platform/tui/input_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/cp1252.h"

namespace platform::tui {
namespace {

constexpr uint8_t kEsc = 0x1B;
// A control sequence longer than this is garbage (or hostile) and is dropped.
constexpr size_t kLongestSequence = 64;
// Numbers in sequences saturate here, far beyond any screen.
constexpr int kLargestNumber = 1 << 20;

// US-layout punctuation: the unshifted and shifted character of each key.
constexpr std::string_view kPunctuation = "`-=[]\\;',./";
constexpr std::string_view kPunctuationShifted = "~_+{}|:\"<>?";
constexpr std::array<uint16_t, 11> kPunctuationKeys = {
    vk::kOem3, vk::kOemMinus, vk::kOemPlus, vk::kOem4, vk::kOem6, vk::kOem5,
    vk::kOem1, vk::kOem7, vk::kOemComma, vk::kOemPeriod, vk::kOem2};
constexpr std::string_view kDigitsShifted = ")!@#$%^&*(";

KeyEvent Key(uint16_t virtual_key, uint8_t character) { return KeyEvent{virtual_key, character}; }

void Emit(KeyEvent key, std::vector<TerminalEvent>& events) { events.emplace_back(key); }

// Modifier parameter of a sequence: 1 + (1 shift, 2 alt, 4 ctrl); kitty adds higher bits we
// do not use (super, hyper, meta, caps and num lock).
void ApplyModifiers(int parameter, KeyEvent& key) {
  if (parameter < 2) return;
  int bits = parameter - 1;
  key.shift = key.shift || (bits & 1);
  key.alt = key.alt || (bits & 2);
  key.ctrl = key.ctrl || (bits & 4);
}

// The key of a printable ASCII character, inferring Shift from the character.
KeyEvent PrintableKey(uint8_t c) {
  KeyEvent key = Key(0, c);
  if (c == ' ') {
    key.virtual_key = vk::kSpace;
  } else if (c >= 'a' && c <= 'z') {
    key.virtual_key = static_cast<uint16_t>(c - 'a' + 'A');
  } else if (c >= 'A' && c <= 'Z') {
    key.virtual_key = c;
    key.shift = true;
  } else if (c >= '0' && c <= '9') {
    key.virtual_key = c;
  } else if (size_t i = kDigitsShifted.find(static_cast<char>(c)); i != std::string_view::npos) {
    key.virtual_key = static_cast<uint16_t>('0' + i);
    key.shift = true;
  } else if (size_t j = kPunctuation.find(static_cast<char>(c)); j != std::string_view::npos) {
    key.virtual_key = kPunctuationKeys[j];
  } else if (size_t k = kPunctuationShifted.find(static_cast<char>(c));
             k != std::string_view::npos) {
    key.virtual_key = kPunctuationKeys[k];
    key.shift = true;
  }
  return key;
}

// The key of a byte below 0x80 typed without a sequence.
KeyEvent ByteKey(uint8_t c) {
  switch (c) {
    case 0x0D: return Key(vk::kReturn, 13);
    case 0x09: return Key(vk::kTab, 9);
    case 0x7F: return Key(vk::kBack, 8);
    case kEsc: return Key(vk::kEscape, 27);
    case 0x00: { KeyEvent k = Key(vk::kSpace, ' '); k.ctrl = true; return k; }
    case 0x1C: { KeyEvent k = Key(vk::kOem5, c); k.ctrl = true; return k; }
    case 0x1D: { KeyEvent k = Key(vk::kOem6, c); k.ctrl = true; return k; }
    case 0x1E: { KeyEvent k = Key('6', c); k.ctrl = k.shift = true; return k; }
    case 0x1F: { KeyEvent k = Key(vk::kOemMinus, c); k.ctrl = true; return k; }
    default: break;
  }
  if (c < 0x20) {  // Ctrl+letter arrives as its character, Ctrl+H and Ctrl+M included
    KeyEvent k = Key(static_cast<uint16_t>('A' + c - 1), c);
    k.ctrl = true;
    return k;
  }
  return PrintableKey(c);
}

// The key of a Unicode code point with explicit modifiers, as modifyOtherKeys and the kitty
// protocol report them. Returns false for keys this system has no use for.
bool CodeKey(int code, int modifiers, KeyEvent& key) {
  KeyEvent probe;
  ApplyModifiers(modifiers, probe);
  switch (code) {
    case 13: case 57414:  // Enter; the keypad's Enter
      key = Key(vk::kReturn, probe.ctrl ? 10 : 13);
      break;
    case 9:
      key = Key(vk::kTab, probe.ctrl ? 0 : 9);
      break;
    case 8: case 127:
      key = Key(vk::kBack, probe.ctrl ? 0x7F : 8);
      break;
    case 27:
      key = Key(vk::kEscape, 27);
      break;
    default:
      if (code >= 57399 && code <= 57408) {  // keypad digits
        key = PrintableKey(static_cast<uint8_t>('0' + code - 57399));
      } else if (code >= 0x20 && code < 0x7F) {
        key = PrintableKey(static_cast<uint8_t>(code));
        if (probe.ctrl) {
          uint8_t c = static_cast<uint8_t>(code);
          if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
          key.character = (c >= '@' && c <= '_') ? static_cast<uint8_t>(c & 0x1F)
                          : c == ' '              ? ' '
                                                  : 0;
        }
      } else if (code >= 0xA0 && code < 57344) {
        int byte = UnicodeToCp1252(static_cast<char32_t>(code));
        key = Key(0, byte < 0 ? '?' : static_cast<uint8_t>(byte));
      } else {
        return false;
      }
  }
  ApplyModifiers(modifiers, key);
  return true;
}

// The parameters of a control sequence: groups split by ';', values within a group by ':'.
struct Parameters {
  char prefix = 0;  // '<', '=', '>' or '?' before the numbers, else 0
  std::vector<std::vector<int>> groups;

  // The first value of group `i`, or `fallback` when it is missing or empty.
  int Get(size_t i, int fallback) const {
    if (i >= groups.size() || groups[i].empty() || groups[i][0] < 0) return fallback;
    return groups[i][0];
  }
};

Parameters ParseParameters(std::string_view text) {
  Parameters p;
  size_t i = 0;
  if (!text.empty() && text[0] >= '<' && text[0] <= '?') p.prefix = text[i++];
  p.groups.emplace_back();
  int value = -1;  // -1: no digit yet
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value < 0 ? 0 : value;
      value = std::min(value * 10 + (c - '0'), kLargestNumber);
    } else if (c == ':' || c == ';') {
      p.groups.back().push_back(value);
      value = -1;
      if (c == ';') p.groups.emplace_back();
    }
  }
  p.groups.back().push_back(value);
  return p;
}

// The key of "CSI n ~".
uint16_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return vk::kHome;
    case 2: return vk::kInsert;
    case 3: return vk::kDelete;
    case 4: case 8: return vk::kEnd;
    case 5: return vk::kPrior;
    case 6: return vk::kNext;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<uint16_t>(vk::kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<uint16_t>(vk::kF1 + 5 + n - 17);
    case 23: case 24:
      return static_cast<uint16_t>(vk::kF1 + 10 + n - 23);
    default: return 0;
  }
}

// The key of a sequence's final letter: cursor keys, Home, End, F1-F4.
uint16_t LetterKey(char final) {
  switch (final) {
    case 'A': return vk::kUp;
    case 'B': return vk::kDown;
    case 'C': return vk::kRight;
    case 'D': return vk::kLeft;
    case 'H': return vk::kHome;
    case 'F': return vk::kEnd;
    case 'P': return vk::kF1;
    case 'Q': return static_cast<uint16_t>(vk::kF1 + 1);
    case 'R': return static_cast<uint16_t>(vk::kF1 + 2);
    case 'S': return static_cast<uint16_t>(vk::kF1 + 3);
    default: return 0;
  }
}

int Clamp(int value) { return value < 0 ? 0 : value; }

}  // namespace

InputDecoder::InputDecoder() : InputDecoder(Options{}) {}
InputDecoder::InputDecoder(Options options) : options_(options) {}

void InputDecoder::Feed(std::string_view bytes, int64_t now_ms,
                        std::vector<TerminalEvent>& events) {
  Expire(now_ms, events);  // what waited too long does not join these bytes
  if (pending_.empty()) pending_since_ = now_ms;
  pending_.append(bytes);
  Drain(false, now_ms, events);
}

void InputDecoder::Expire(int64_t now_ms, std::vector<TerminalEvent>& events) {
  if (!pending_.empty() && now_ms - pending_since_ >= options_.escape_timeout_ms) {
    Drain(true, now_ms, events);
  }
}

int InputDecoder::TimeoutMs(int64_t now_ms) const {
  if (pending_.empty()) return -1;
  int64_t left = pending_since_ + options_.escape_timeout_ms - now_ms;
  return left < 0 ? 0 : static_cast<int>(left);
}

void InputDecoder::Drain(bool final, int64_t now_ms, std::vector<TerminalEvent>& events) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    size_t used = ParseOne(pos, final, now_ms, events);
    if (used == 0) break;
    pos += used;
  }
  pending_.erase(0, pos);
  if (pos > 0) pending_since_ = now_ms;
}

size_t InputDecoder::ParseOne(size_t pos, bool final, int64_t now_ms,
                              std::vector<TerminalEvent>& events) {
  if (static_cast<uint8_t>(pending_[pos]) != kEsc) return ParsePlain(pos, false, final, events);
  if (pos + 1 == pending_.size()) {
    if (!final) return 0;
    Emit(Key(vk::kEscape, 27), events);
    return 1;
  }
  switch (pending_[pos + 1]) {
    case '[': return ParseCsi(pos, final, now_ms, events);
    case 'O': return ParseSs3(pos, final, events);
    case kEsc:  // Escape pressed twice: the first one stands alone
      Emit(Key(vk::kEscape, 27), events);
      return 1;
    default: {  // Alt+key: the terminal sends Escape before the key
      size_t used = ParsePlain(pos + 1, true, final, events);
      return used == 0 ? 0 : used + 1;
    }
  }
}

size_t InputDecoder::ParseCsi(size_t pos, bool final, int64_t now_ms,
                              std::vector<TerminalEvent>& events) {
  const size_t size = pending_.size();
  size_t i = pos + 2;
  auto unfinished = [&]() -> size_t {
    // Cut short: wait for the rest, unless it can never come or waited long enough.
    if (!final && size - pos <= kLongestSequence) return 0;
    return size - pos;
  };
  if (i == size) {
    if (!final) return 0;
    KeyEvent key = PrintableKey('[');
    key.alt = true;
    Emit(key, events);
    return 2;
  }
  if (pending_[i] == '[') {  // Linux console F1-F5: "Esc [ [ A" to "Esc [ [ E"
    if (i + 1 == size) return unfinished();
    char c = pending_[i + 1];
    if (c >= 'A' && c <= 'E') Emit(Key(static_cast<uint16_t>(vk::kF1 + c - 'A'), 0), events);
    return i + 2 - pos;
  }
  if (pending_[i] == 'M') {  // X10 mouse: three bytes of 32 + value follow
    if (size - i < 4) return unfinished();
    int b = static_cast<uint8_t>(pending_[i + 1]) - 32;
    int x = static_cast<uint8_t>(pending_[i + 2]) - 33;
    int y = static_cast<uint8_t>(pending_[i + 3]) - 33;
    MouseEvent event{Clamp(x), Clamp(y)};
    event.shift = b & 4;
    event.alt = b & 8;
    event.ctrl = b & 16;
    if (b & 64) {
      event.kind = (b & 1) ? MouseKind::kWheelDown : MouseKind::kWheelUp;
    } else if (b & 32) {
      event.kind = MouseKind::kMove;
    } else if ((b & 3) == 3) {  // X10 releases do not say which button
      event.kind = MouseKind::kRelease;
      event.button = x10_button_;
    } else {
      event.button = static_cast<MouseButton>((b & 3) + 1);
      x10_button_ = event.button;
    }
    if (b >= 0 && !((b & 64) && (b & 2))) Mouse(event, now_ms, events);
    return i + 4 - pos;
  }

  size_t j = i;
  while (j < size && pending_[j] >= 0x30 && pending_[j] <= 0x3F) ++j;
  while (j < size && pending_[j] >= 0x20 && pending_[j] <= 0x2F) ++j;
  if (j == size) return unfinished();
  if (j - pos > kLongestSequence) return j - pos;
  char f = pending_[j];
  size_t used = j + 1 - pos;
  if (f < 0x40 || f > 0x7E) return j - pos;  // broken off: drop it, the byte starts anew
  bool intermediates = j > i && pending_[j - 1] >= 0x20 && pending_[j - 1] <= 0x2F;
  if (intermediates) return used;  // no key uses them
  Parameters p = ParseParameters(std::string_view(pending_).substr(i, j - i));

  if (p.prefix == '<' && (f == 'M' || f == 'm')) {  // SGR mouse: "CSI < b ; x ; y M"
    int b = p.Get(0, 0);
    MouseEvent event{Clamp(p.Get(1, 1) - 1), Clamp(p.Get(2, 1) - 1)};
    event.shift = b & 4;
    event.alt = b & 8;
    event.ctrl = b & 16;
    if (b & 64) {
      if (b & 2) return used;  // sideways wheels
      if (f == 'm') return used;
      event.kind = (b & 1) ? MouseKind::kWheelDown : MouseKind::kWheelUp;
    } else if (b & 32) {
      event.kind = MouseKind::kMove;
      event.button = (b & 3) == 3 ? MouseButton::kNone : static_cast<MouseButton>((b & 3) + 1);
    } else {
      event.button = (b & 3) == 3 ? MouseButton::kNone : static_cast<MouseButton>((b & 3) + 1);
      event.kind = f == 'M' ? MouseKind::kPress : MouseKind::kRelease;
    }
    Mouse(event, now_ms, events);
    return used;
  }
  if (p.prefix != 0) return used;  // replies to queries we did not make

  KeyEvent key;
  if (f == '~') {
    int n = p.Get(0, 0);
    if (n == 27) {  // modifyOtherKeys: "CSI 27 ; modifiers ; code ~"
      if (CodeKey(p.Get(2, 0), p.Get(1, 1), key)) Emit(key, events);
      return used;
    }
    key = Key(TildeKey(n), 0);
  } else if (f == 'u') {  // kitty, and xterm's other form: "CSI code ; modifiers u"
    if (CodeKey(p.Get(0, 0), p.Get(1, 1), key)) {
      // Kitty reports releases only when asked (event type 3); we never ask.
      if (p.groups.size() > 1 && p.groups[1].size() > 1 && p.groups[1][1] == 3) return used;
      Emit(key, events);
    }
    return used;
  } else if (f == 'Z') {  // Shift+Tab
    key = Key(vk::kTab, 9);
    key.shift = true;
  } else {
    key = Key(LetterKey(f), 0);
  }
  if (key.virtual_key == 0) return used;
  ApplyModifiers(p.Get(1, 1), key);
  Emit(key, events);
  return used;
}

size_t InputDecoder::ParseSs3(size_t pos, bool final, std::vector<TerminalEvent>& events) {
  const size_t size = pending_.size();
  size_t j = pos + 2;
  if (j == size) {
    if (!final) return 0;
    KeyEvent key = PrintableKey('O');
    key.alt = true;
    Emit(key, events);
    return 2;
  }
  // Some terminals put a modifier digit before the letter: "Esc O 5 P" is Ctrl+F1.
  int modifiers = 1;
  while (j < size && pending_[j] >= '0' && pending_[j] <= '9' && j - pos < 6) {
    modifiers = pending_[j] - '0';
    ++j;
  }
  if (j == size) return final ? size - pos : 0;
  char f = pending_[j];
  KeyEvent key = f == 'M' ? Key(vk::kReturn, 13) : Key(LetterKey(f), 0);
  if (key.virtual_key != 0) {
    ApplyModifiers(modifiers, key);
    Emit(key, events);
  }
  return j + 1 - pos;
}

size_t InputDecoder::ParsePlain(size_t pos, bool alt, bool final,
                                std::vector<TerminalEvent>& events) {
  uint8_t c = static_cast<uint8_t>(pending_[pos]);
  KeyEvent key;
  size_t used = 1;
  if (c < 0x80) {
    key = ByteKey(c);
  } else if (!options_.utf8) {
    key = Key(0, c);
  } else {
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4) return 1;  // not a lead byte: dropped
    char32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if (pos + k == pending_.size()) return final ? pending_.size() - pos : 0;
      uint8_t next = static_cast<uint8_t>(pending_[pos + k]);
      if ((next & 0xC0) != 0x80) return k;  // broken off: drop what came
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return length;  // overlong or not a character
    }
    int byte = UnicodeToCp1252(code);
    key = Key(0, byte < 0 ? '?' : static_cast<uint8_t>(byte));
    used = length;
  }
  key.alt = key.alt || alt;
  Emit(key, events);
  return used;
}

void InputDecoder::Mouse(MouseEvent event, int64_t now_ms, std::vector<TerminalEvent>& events) {
  if (event.kind == MouseKind::kPress) {
    bool again = have_last_press_ && last_press_.button == event.button &&
                 last_press_.x == event.x && last_press_.y == event.y &&
                 now_ms - last_press_ms_ <= options_.double_click_ms;
    if (again) {
      event.kind = MouseKind::kDouble;
      have_last_press_ = false;  // a third press starts over
    } else {
      last_press_ = event;
      last_press_ms_ = now_ms;
      have_last_press_ = true;
    }
  }
  events.emplace_back(event);
}

}  // namespace platform::tui

/*
 * Pins down how bytes become events, mostly by tables of input and expected result. Check runs
 * each table through Decode, which gives every case a fresh decoder, one Feed at time 0 and one
 * Expire at 1000, and then compares the events as text made by Describe. The tests about timing,
 * split reads, double clicks and endless input drive a decoder by hand instead, because there the
 * state kept between calls is what matters. All times are made-up numbers handed to the decoder,
 * so nothing here sleeps or depends on the machine's speed.
 */
#include "platform/tui/input_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace platform::tui {
namespace {

// Renders an event as text, naming a modifier only when it is set, so that a failed comparison
// prints something readable. Ctrl+C, for example, gives "key vk=67 ch=3 ctrl"; a key press has no
// mark and a key release ends in " up".
std::string Describe(const TerminalEvent& event) {
  std::ostringstream out;
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    // The character goes out as an int, since a stream would write a byte as the raw character,
    // and many of those here are control codes.
    out << "key vk=" << k->virtual_key << " ch=" << int{k->character} << (k->shift ? " shift" : "")
        << (k->ctrl ? " ctrl" : "") << (k->alt ? " alt" : "") << (k->down ? "" : " up");
  } else if (auto* m = std::get_if<MouseEvent>(&event)) {
    out << "mouse " << m->x << "," << m->y << " button=" << int(m->button)
        << " kind=" << int(m->kind) << (m->shift ? " shift" : "") << (m->ctrl ? " ctrl" : "")
        << (m->alt ? " alt" : "");
  } else {
    // Only a resize is left here; std::get would throw if the variant held anything else.
    auto& r = std::get<ResizeEvent>(event);
    out << "resize " << r.columns << "x" << r.rows;
  }
  return out.str();
}

std::vector<std::string> DescribeAll(const std::vector<TerminalEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& e : events) texts.push_back(Describe(e));
  return texts;
}

enum Mods : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

// Builds an expected key press, never a release. The modifiers are bits that can be joined: kShift
// | kAlt is 5 and sets shift and alt but not ctrl.
TerminalEvent K(uint16_t virtual_key, uint8_t character, unsigned mods = kNone) {
  return KeyEvent{virtual_key, character, (mods & kShift) != 0, (mods & kCtrl) != 0,
                  (mods & kAlt) != 0, true};
}

// Sets no modifiers, so a click with Ctrl held cannot be written with it; SgrMouse checks that one
// on its own.
TerminalEvent M(int x, int y, MouseButton button, MouseKind kind) {
  return MouseEvent{x, y, button, kind};
}

// Feeds the bytes at once, then lets the Escape timeout pass.
std::vector<TerminalEvent> Decode(std::string_view bytes) {
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed(bytes, 0, events);
  // 1000 is far beyond the default timeout of 40 ms, so whatever Feed left waiting is settled
  // here, as a key or by being dropped.
  decoder.Expire(1000, events);
  return events;
}

// The bytes are a std::string because Ctrl+Space arrives as a NUL, which would end a plain C
// string at once.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<TerminalEvent> expected;
};

// Compares the whole list of events, so a surplus event fails as much as a missing one. EXPECT_EQ
// lets the remaining cases run, and the name tells which one failed.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeAll(Decode(c.bytes)), DescribeAll(c.expected)) << c.name;
  }
}

// Counts from kF1, so F(10) is kF1 + 9; this needs the function key codes to be consecutive.
constexpr uint16_t F(int n) { return static_cast<uint16_t>(vk::kF1 + n - 1); }

// The virtual key is the key of a US keyboard that types the character, so "@" is the 2 key with
// Shift. A control byte plus 64 gives its letter: 0x13 is 19, and 83 is 'S'. Bytes 13 and 9 are
// the exceptions and count as Enter and Tab without Ctrl, while 0x7f is Backspace and carries
// character 8.
TEST(InputDecoderTest, PlainAndControlCharacters) {
  Check({
      {"letter", "a", {K('A', 'a')}},
      {"capital", "A", {K('A', 'A', kShift)}},
      {"digit", "7", {K('7', '7')}},
      {"shifted digit", "@", {K('2', '@', kShift)}},
      {"punctuation", ";", {K(vk::kOem1, ';')}},
      {"shifted punctuation", "?", {K(vk::kOem2, '?', kShift)}},
      {"space", " ", {K(vk::kSpace, ' ')}},
      {"enter is a key and a character", "\r", {K(vk::kReturn, 13)}},
      {"tab", "\t", {K(vk::kTab, 9)}},
      {"backspace (DEL)", "\x7f", {K(vk::kBack, 8)}},
      {"ctrl+c is a character", "\x03", {K('C', 3, kCtrl)}},
      {"ctrl+s, ctrl+q, ctrl+o, ctrl+v", "\x13\x11\x0f\x16",
       {K('S', 19, kCtrl), K('Q', 17, kCtrl), K('O', 15, kCtrl), K('V', 22, kCtrl)}},
      {"ctrl+h", "\x08", {K('H', 8, kCtrl)}},
      {"ctrl+j", "\n", {K('J', 10, kCtrl)}},
      {"ctrl+space", std::string(1, '\0'), {K(vk::kSpace, ' ', kCtrl)}},
      {"ctrl+backslash", "\x1c", {K(vk::kOem5, 28, kCtrl)}},
      {"several at once", "ab\r", {K('A', 'a'), K('B', 'b'), K(vk::kReturn, 13)}},
  });
}

// Terminals spell the same key in several ways, and all must give the same event. The modifier
// parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4, so 2 means Shift and 5 means Ctrl. An
// Escape in front of a whole sequence counts as a key of its own: Esc Esc [ D gives Escape and
// then a plain Left.
TEST(InputDecoderTest, CursorAndFunctionKeys) {
  Check({
      {"up", "\x1b[A", {K(vk::kUp, 0)}},
      {"down", "\x1b[B", {K(vk::kDown, 0)}},
      {"right", "\x1b[C", {K(vk::kRight, 0)}},
      {"left", "\x1b[D", {K(vk::kLeft, 0)}},
      {"application-mode up", "\x1bOA", {K(vk::kUp, 0)}},
      {"shift+up", "\x1b[1;2A", {K(vk::kUp, 0, kShift)}},
      {"ctrl+right", "\x1b[1;5C", {K(vk::kRight, 0, kCtrl)}},
      {"alt+left (meta prefix)", "\x1b\x1b[D", {K(vk::kEscape, 27), K(vk::kLeft, 0)}},
      {"home xterm", "\x1b[H", {K(vk::kHome, 0)}},
      {"end xterm", "\x1bOF", {K(vk::kEnd, 0)}},
      {"home vt", "\x1b[1~", {K(vk::kHome, 0)}},
      {"end vt", "\x1b[4~", {K(vk::kEnd, 0)}},
      {"home rxvt", "\x1b[7~", {K(vk::kHome, 0)}},
      {"insert", "\x1b[2~", {K(vk::kInsert, 0)}},
      {"delete", "\x1b[3~", {K(vk::kDelete, 0)}},
      {"page up", "\x1b[5~", {K(vk::kPrior, 0)}},
      {"page down", "\x1b[6~", {K(vk::kNext, 0)}},
      {"shift+delete", "\x1b[3;2~", {K(vk::kDelete, 0, kShift)}},
      {"shift+tab", "\x1b[Z", {K(vk::kTab, 9, kShift)}},
      {"keypad enter", "\x1bOM", {K(vk::kReturn, 13)}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {K(F(1), 0), K(F(2), 0), K(F(3), 0), K(F(4), 0)}},
      {"xterm F5-F12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {K(F(5), 0), K(F(6), 0), K(F(7), 0), K(F(8), 0), K(F(9), 0), K(F(10), 0), K(F(11), 0),
        K(F(12), 0)}},
      {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {K(F(1), 0), K(F(2), 0), K(F(3), 0), K(F(4), 0), K(F(5), 0)}},
      {"rxvt F1", "\x1b[11~", {K(F(1), 0)}},
      {"ctrl+F1", "\x1b[1;5P", {K(F(1), 0, kCtrl)}},
      {"ctrl+F1 with the modifier in SS3", "\x1bO5P", {K(F(1), 0, kCtrl)}},
      {"shift+F10", "\x1b[21;2~", {K(F(10), 0, kShift)}},
  });
}

// Escape followed by a character is Alt with that character, and a multi-byte one such as e acute
// must stay in one piece. "[" and "O" also begin longer sequences, so they become Alt keys only
// once the timeout has passed. The literal "\x1b" "F" is split because F would otherwise be read
// as another hex digit.
TEST(InputDecoderTest, EscapeAndAlt) {
  Check({
      {"escape alone after the timeout", "\x1b", {K(vk::kEscape, 27)}},
      {"alt+letter", "\x1bx", {K('X', 'x', kAlt)}},
      {"alt+capital", "\x1b" "F", {K('F', 'F', kShift | kAlt)}},
      {"alt+enter", "\x1b\r", {K(vk::kReturn, 13, kAlt)}},
      {"escape twice", "\x1b\x1b", {K(vk::kEscape, 27), K(vk::kEscape, 27)}},
      {"alt+[ after the timeout", "\x1b[", {K(vk::kOem4, '[', kAlt)}},
      {"alt+O after the timeout", "\x1bO", {K('O', 'O', kShift | kAlt)}},
      {"alt+e acute", "\x1b\xc3\xa9", {K(0, 0xE9, kAlt)}},
  });
}

TEST(InputDecoderTest, EscapeWaitsForTheTimeout) {
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed("\x1b", 100, events);
  EXPECT_TRUE(events.empty());
  // The wait began at 100 and lasts 40 ms, so it is due at 140: 40 ms remain at 100 and 10 at 130.
  EXPECT_EQ(decoder.TimeoutMs(100), 40);
  EXPECT_EQ(decoder.TimeoutMs(130), 10);
  // One millisecond before it is due, Expire must leave the Escape waiting.
  decoder.Expire(139, events);
  EXPECT_TRUE(events.empty());
  // The rest of an arrow key within the timeout joins the Escape.
  decoder.Feed("[", 120, events);
  decoder.Feed("A", 125, events);
  EXPECT_EQ(DescribeAll(events), DescribeAll({K(vk::kUp, 0)}));
  EXPECT_EQ(decoder.TimeoutMs(125), -1);

  // A key typed after the timeout is not Alt+key, even when nobody called Expire.
  events.clear();
  decoder.Feed("\x1b", 200, events);
  // This Feed must itself settle the Escape, by now 100 ms old, before it looks at the "x";
  // otherwise the two would join as Alt+X.
  decoder.Feed("x", 300, events);
  EXPECT_EQ(DescribeAll(events), DescribeAll({K(vk::kEscape, 27), K('X', 'x')}));
}

// Both protocols use the modifier parameter of the cursor keys, so 6 is Shift and Ctrl. With Ctrl
// the character is the control code: 109 is 'm', and its low five bits give 13. The virtual key
// 'M' is then all that tells Ctrl+M from Enter. In the kitty form a number after a colon is the
// event type, and 3, a release, gives no event.
TEST(InputDecoderTest, ModifyOtherKeysAndKitty) {
  Check({
      // xterm modifyOtherKeys: Enter stays 0x0D, Ctrl+M is reported with its modifiers.
      {"mok ctrl+m", "\x1b[27;5;109~", {K('M', 13, kCtrl)}},
      {"mok ctrl+i", "\x1b[27;5;105~", {K('I', 9, kCtrl)}},
      {"mok ctrl+c", "\x1b[27;5;99~", {K('C', 3, kCtrl)}},
      {"mok ctrl+shift+c", "\x1b[27;6;67~", {K('C', 3, kShift | kCtrl)}},
      {"mok shift+enter", "\x1b[27;2;13~", {K(vk::kReturn, 13, kShift)}},
      {"mok ctrl+enter", "\x1b[27;5;13~", {K(vk::kReturn, 10, kCtrl)}},
      {"mok alt+a", "\x1b[27;3;97~", {K('A', 'a', kAlt)}},
      {"mok ctrl+tab", "\x1b[27;5;9~", {K(vk::kTab, 0, kCtrl)}},
      // kitty: "CSI code ; modifiers u"; Escape comes as a sequence, without a timeout.
      {"kitty ctrl+m", "\x1b[109;5u", {K('M', 13, kCtrl)}},
      {"kitty ctrl+i", "\x1b[105;5u", {K('I', 9, kCtrl)}},
      {"kitty ctrl+q", "\x1b[113;5u", {K('Q', 17, kCtrl)}},
      {"kitty enter", "\x1b[13u", {K(vk::kReturn, 13)}},
      {"kitty tab", "\x1b[9u", {K(vk::kTab, 9)}},
      {"kitty escape", "\x1b[27u", {K(vk::kEscape, 27)}},
      {"kitty backspace", "\x1b[127u", {K(vk::kBack, 8)}},
      {"kitty alt+x", "\x1b[120;3u", {K('X', 'x', kAlt)}},
      {"kitty with alternate keys", "\x1b[97:65;6u", {K('A', 1, kShift | kCtrl)}},
      {"kitty press event type", "\x1b[97;5:1u", {K('A', 1, kCtrl)}},
      {"kitty release is ignored", "\x1b[97;5:3u", {}},
      {"kitty keypad enter", "\x1b[57414u", {K(vk::kReturn, 13)}},
      {"kitty e acute", "\x1b[233u", {K(0, 0xE9)}},
      {"kitty unknown functional key", "\x1b[57441;2u", {}},
      {"kitty flags reply is ignored", "\x1b[?1u", {}},
  });
}

// A well-formed character becomes its Windows-1252 byte, with virtual key 0: E2 82 AC is U+20AC,
// the euro, and gives 0x80. One that Windows-1252 lacks gives a single "?", however many bytes it
// took. Malformed bytes give nothing at all, and the "a" behind them must still come through.
TEST(InputDecoderTest, Utf8BecomesWindows1252) {
  Check({
      {"e acute", "\xc3\xa9", {K(0, 0xE9)}},
      {"no-break space", "\xc2\xa0", {K(0, 0xA0)}},
      {"euro", "\xe2\x82\xac", {K(0, 0x80)}},
      {"left double quote", "\xe2\x80\x9c", {K(0, 0x93)}},
      {"en dash", "\xe2\x80\x93", {K(0, 0x96)}},
      {"y diaeresis", "\xc5\xb8", {K(0, 0x9F)}},
      {"no such character", "\xe4\xb8\xad", {K(0, '?')}},
      {"emoji", "\xf0\x9f\x98\x80", {K(0, '?')}},
      {"stray continuation byte", "\x80" "a", {K('A', 'a')}},
      {"overlong", "\xc0\xaf" "a", {K('A', 'a')}},
      {"broken off", "\xc3" "a", {K('A', 'a')}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"truncated at the end", "\xe2\x82", {}},
  });
}

TEST(InputDecoderTest, Utf8SplitAcrossReads) {
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed("\xe2", 0, events);
  decoder.Feed("\x82", 1, events);
  // Two of the three bytes are no character yet, and they must neither be shown nor lost before
  // the third arrives.
  EXPECT_TRUE(events.empty());
  decoder.Feed("\xac", 2, events);
  EXPECT_EQ(DescribeAll(events), DescribeAll({K(0, 0x80)}));
}

// In UTF-8 0xE9 would begin a three-byte character and wait for more. Here each byte is a
// character of its own, so both events are there without an Expire.
TEST(InputDecoderTest, EightBitTerminal) {
  InputDecoder decoder(InputDecoder::Options{.utf8 = false});
  std::vector<TerminalEvent> events;
  decoder.Feed("\xe9\x80", 0, events);
  EXPECT_EQ(DescribeAll(events), DescribeAll({K(0, 0xE9), K(0, 0x80)}));
}

// Reports count cells from 1 and events from 0, so 80;25 is cell (79, 24), and a coordinate of 0
// stays at 0 instead of going negative. The button number has 32 added for motion and 64 for the
// wheel: 35 is 32 + 3, a move with no button. X10 sends each number as one byte with 32 added, so
// space, "!" and a double quote mean button 0 at 1;2, which is cell (0, 1).
TEST(InputDecoderTest, SgrMouse) {
  using B = MouseButton;
  using T = MouseKind;
  Check({
      {"left press at the origin", "\x1b[<0;1;1M", {M(0, 0, B::kLeft, T::kPress)}},
      {"left release", "\x1b[<0;10;5m", {M(9, 4, B::kLeft, T::kRelease)}},
      {"middle press", "\x1b[<1;3;4M", {M(2, 3, B::kMiddle, T::kPress)}},
      {"right press", "\x1b[<2;80;25M", {M(79, 24, B::kRight, T::kPress)}},
      {"drag", "\x1b[<32;5;5M", {M(4, 4, B::kLeft, T::kMove)}},
      {"move without a button", "\x1b[<35;6;5M", {M(5, 4, B::kNone, T::kMove)}},
      {"wheel up", "\x1b[<64;7;8M", {M(6, 7, B::kNone, T::kWheelUp)}},
      {"wheel down", "\x1b[<65;7;8M", {M(6, 7, B::kNone, T::kWheelDown)}},
      {"sideways wheel ignored", "\x1b[<66;7;8M", {}},
      {"huge coordinates saturate", "\x1b[<0;99999999999;0M",
       {M((1 << 20) - 1, 0, B::kLeft, T::kPress)}},
      {"x10 left press", "\x1b[M !\"", {M(0, 1, B::kLeft, T::kPress)}},
      {"x10 wheel down", "\x1b[Ma##", {M(2, 2, B::kNone, T::kWheelDown)}},
      {"x10 release names the pressed button", "\x1b[M\"!!\x1b[M#!!",
       {M(0, 0, B::kRight, T::kPress), M(0, 0, B::kRight, T::kRelease)}},
  });
  // 16 is the Ctrl bit on top of button 0.
  auto ctrl_click = Decode("\x1b[<16;2;2M");
  ASSERT_EQ(ctrl_click.size(), 1u);
  EXPECT_TRUE(std::get<MouseEvent>(ctrl_click[0]).ctrl);
}

// Each press fails another condition. The one at 300 is only 100 ms after the double click, but a
// double click uses up its pair. The one at 2000 comes 1700 ms later, beyond the 500 allowed. The
// last two are quick enough but differ in cell or in button.
TEST(InputDecoderTest, DoubleClick) {
  using B = MouseButton;
  using T = MouseKind;
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  const std::string press = "\x1b[<0;3;3M", release = "\x1b[<0;3;3m";
  decoder.Feed(press + release, 0, events);
  decoder.Feed(press + release, 200, events);  // second press soon after: a double click
  decoder.Feed(press, 300, events);            // a third starts over
  decoder.Feed(press, 2000, events);           // too late for a double click
  decoder.Feed("\x1b[<0;4;3M", 2100, events);  // another cell
  decoder.Feed("\x1b[<2;4;3M", 2200, events);  // another button
  EXPECT_EQ(DescribeAll(events),
            DescribeAll({M(2, 2, B::kLeft, T::kPress), M(2, 2, B::kLeft, T::kRelease),
                      M(2, 2, B::kLeft, T::kDouble), M(2, 2, B::kLeft, T::kRelease),
                      M(2, 2, B::kLeft, T::kPress), M(2, 2, B::kLeft, T::kPress),
                      M(3, 2, B::kLeft, T::kPress), M(3, 2, B::kRight, T::kPress)}));
}

// A bad sequence gives no event of its own and must not swallow what follows it. A control byte
// inside ends the sequence and counts as itself, and an Escape inside starts a new one, so Esc [ 1
// Esc [ A is just Up. Sequences cut off at the end are dropped by Expire.
TEST(InputDecoderTest, MalformedSequences) {
  Check({
      {"unknown final byte", "\x1b[99X" "a", {K('A', 'a')}},
      {"control byte inside", "\x1b[1;\x03", {K('C', 3, kCtrl)}},
      {"escape inside", "\x1b[1\x1b[A", {K(vk::kUp, 0)}},
      {"unknown tilde number", "\x1b[99~", {}},
      {"intermediate bytes", "\x1b[1 q", {}},
      {"truncated csi", "\x1b[1;5", {}},
      {"truncated mouse", "\x1b[<0;1", {}},
      {"truncated x10 mouse", "\x1b[M ", {}},
      {"truncated linux F key", "\x1b[[", {}},
      {"modifyOtherKeys without a code", "\x1b[27;5~", {}},
      {"empty parameters", "\x1b[;;~", {}},
  });
  // A long run of digits is dropped instead of growing without end.
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  decoder.Feed("\x1b[" + std::string(10000, '1'), 0, events);
  // The "a" comes within the timeout and could itself end a sequence. It shows as a key only if
  // the decoder has already given up on the digits.
  decoder.Feed("a", 1, events);
  EXPECT_EQ(DescribeAll(events), DescribeAll({K('A', 'a')}));
}

TEST(InputDecoderTest, RandomBytesNeverCrash) {
  // The fixed seed makes every run the same, so a failure can be repeated.
  std::mt19937 random(1252);
  InputDecoder decoder;
  std::vector<TerminalEvent> events;
  // Three bytes in four come from the pieces of real sequences, since evenly random bytes would
  // seldom get far into the parser.
  const std::string alphabet = "\x1b[O<;:0123456789~uMmABPZ\xc3\xa9\xe2\x82\xac\r\t a";
  for (int round = 0; round < 2000; ++round) {
    std::string chunk;
    int length = static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
      chunk += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                 : alphabet[random() % alphabet.size()];
    }
    // Rounds are 10 ms apart, less than the timeout, so a sequence cut at the end of one chunk can
    // go on in the next.
    decoder.Feed(chunk, round * 10, events);
    events.clear();
  }
  decoder.Expire(1000000, events);
  // Whatever the last chunk left half done, nothing may still be waiting after the timeout.
  EXPECT_EQ(decoder.TimeoutMs(1000000), -1);
}

}  // namespace
}  // namespace platform::tui

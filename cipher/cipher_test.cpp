/*
 * Checks how a password becomes key and check value, and how blocks chain across calls. The key
 * tests compare prepared states with worked values or with each other. The block tests run buffers
 * through both directions, whole, in pieces and in place, and compare bytes and chaining values.
 */
#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The state is built fresh, so its chaining value is 0 from the member default; PrepareCipher does
// not set it.
CipherState Prepared(const char* password, WORD mode = CIPHER_MODE_CHAINED) {
  CipherState state;
  PrepareCipher(mode, password, &state);
  return state;
}

std::vector<uint8_t> Enciphered(const char* password, const std::string& text) {
  CipherState state = Prepared(password);
  RestartCipherChain(&state);
  std::vector<uint8_t> out(text.size());
  EncipherBytes(&state, text.data(), out.data(), text.size());
  return out;
}

TEST(CipherKeyTest, ShortPasswordRepeatsToSixteenCharacters) {
  const CipherState three = Prepared("abc");
  const CipherState spelled_out = Prepared("ABCABCABCABCABCA");
  // K from the even positions A C B A C B A C, V from the odd ones, each folded 4 bits apart.
  EXPECT_EQ(three.key, 0x57657653u);
  // Folding B A C B A C B A runs 0x42, 0x461, 0x4653, 0x46572 and on to 0x46576572; the last step
  // shifts the top 4 bits out and gives 0x65765761.
  EXPECT_EQ(three.check_value, 0x65765761u);
  EXPECT_EQ(spelled_out.key, three.key);
  EXPECT_EQ(spelled_out.check_value, three.check_value);
  EXPECT_EQ(three.mode, CIPHER_MODE_CHAINED);
}

TEST(CipherKeyTest, LetterCaseDoesNotMatter) {
  for (const char* other : {"SeCrEt", "SECRET", "secret"}) {
    EXPECT_EQ(Prepared(other).key, Prepared("secret").key) << other;
    EXPECT_EQ(Prepared(other).check_value, Prepared("secret").check_value) << other;
  }
  EXPECT_EQ(Enciphered("SeCrEt", "same text"), Enciphered("secret", "same text"));
}

TEST(CipherKeyTest, EmptyPasswordGivesZeroKeyAndCheck) {
  // The cast gives both list elements the type const char*, which the loop needs to deduce its
  // list type.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    const CipherState state = Prepared(empty);
    EXPECT_EQ(state.key, 0u);
    EXPECT_EQ(state.check_value, 0u);
  }
}

TEST(CipherKeyTest, HighBytesAreSignExtended) {
  // 0xE9 folds in as 0xFFE9, so its high bits fill the low word.
  const CipherState state = Prepared("\xE9");
  // The one character fills all sixteen places. 0xFFE9 folded twice gives 0xFFE90 | 0xFFE9 =
  // 0xFFFF9, and six more folds fill the upper digits with F. The value also depends on AnsiUpper
  // leaving 0xE9 alone; 0xC9 would end in D9.
  EXPECT_EQ(state.key, 0xFFFFFFF9u);
  EXPECT_EQ(state.check_value, 0xFFFFFFF9u);
}

TEST(CipherKeyTest, OnlyTheFirstSixteenCharactersCount) {
  EXPECT_EQ(Prepared("ABCDEFGHIJKLMNOPQRS").key, Prepared("ABCDEFGHIJKLMNOP").key);
}

TEST(CipherBlocksTest, BlocksChainThroughTheLastCiphertext) {
  CipherState state = Prepared("abc");
  RestartCipherChain(&state);
  const uint8_t plain[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  uint8_t out[8];
  EncipherBytes(&state, plain, out, sizeof out);
  // 0x44434241 is "ABCD" read as a little-endian number. The chain starts at 0, so the first block
  // is just plaintext XOR key.
  const uint32_t first = 0x44434241u ^ state.key;
  const uint32_t second = first ^ 0x48474645u ^ state.key;
  // The bytes are put together by hand, so the expected order does not depend on the host. The
  // cast on the top byte avoids shifting into the sign bit of an int.
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24, first);
  EXPECT_EQ(out[4] | out[5] << 8 | out[6] << 16 | static_cast<uint32_t>(out[7]) << 24, second);
  EXPECT_EQ(state.chaining_value, second);
}

TEST(CipherBlocksTest, RoundTripKeepsEveryLengthExactly) {
  const std::string text = "The quick brown fox jumps";  // 25 bytes: a partial final block
  for (size_t length = 0; length <= text.size(); ++length) {
    CipherState writer = Prepared("pass");
    // The other letter case shows that reader and writer still arrive at the same key.
    CipherState reader = Prepared("PASS");
    RestartCipherChain(&writer);
    RestartCipherChain(&reader);
    std::vector<uint8_t> buffer(text.begin(), text.begin() + static_cast<long>(length));
    buffer.push_back(0x5A);  // a guard byte past the end must stay untouched
    EncipherBytes(&writer, buffer.data(), buffer.data(), length);
    // Below 4 bytes there is no whole block to compare. From 4 on the first block must differ,
    // because the key for this password is not zero.
    if (length >= 4) {
      EXPECT_NE(std::string(buffer.begin(), buffer.begin() + 4), text.substr(0, 4));
    }
    DecipherBytes(&reader, buffer.data(), buffer.data(), length);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), text.substr(0, length)) << length;
    EXPECT_EQ(buffer.back(), 0x5A) << length;
  }
}

TEST(CipherBlocksTest, PiecesOfFourContinueTheChainLikeOneCall) {
  std::vector<uint8_t> plain(1030);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);

  CipherState whole = Prepared("chain");
  std::vector<uint8_t> at_once(plain.size());
  EncipherBytes(&whole, plain.data(), at_once.data(), plain.size());

  CipherState pieces = Prepared("chain");
  std::vector<uint8_t> in_pieces(plain.size());
  size_t at = 0;
  // These sizes add up to 1028 of the 1030 bytes, so the call after the loop handles a last piece
  // of 2 bytes.
  for (size_t piece : {4u, 12u, 512u, 500u}) {
    EncipherBytes(&pieces, plain.data() + at, in_pieces.data() + at, piece);
    at += piece;
  }
  EncipherBytes(&pieces, plain.data() + at, in_pieces.data() + at, plain.size() - at);
  EXPECT_EQ(in_pieces, at_once);

  CipherState reader = Prepared("chain");
  std::vector<uint8_t> back(plain.size());
  // Splits at 1024, a place where the writer did not split; the 6 bytes left are one whole block
  // and a partial one.
  DecipherBytes(&reader, at_once.data(), back.data(), 1024);
  DecipherBytes(&reader, at_once.data() + 1024, back.data() + 1024, plain.size() - 1024);
  EXPECT_EQ(back, plain);
}

TEST(CipherBlocksTest, RestartGivesIdenticalCiphertextForIdenticalBodies) {
  CipherState state = Prepared("same");
  const std::string body = "identical body";
  std::vector<uint8_t> first(body.size()), second(body.size());
  RestartCipherChain(&state);
  EncipherBytes(&state, body.data(), first.data(), body.size());
  // Without this the second pass would start from the last block of the first and give different
  // bytes.
  RestartCipherChain(&state);
  EncipherBytes(&state, body.data(), second.data(), body.size());
  EXPECT_EQ(first, second);
}

TEST(CipherBlocksTest, OtherModesKeepTheChainRunning) {
  CipherState state = Prepared("same", 2);
  // Set after preparing, to a value that a restart in mode 1 would clear.
  state.chaining_value = 0x12345678u;
  RestartCipherChain(&state);
  EXPECT_EQ(state.chaining_value, 0x12345678u);
}

}  // namespace

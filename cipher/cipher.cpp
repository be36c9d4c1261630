/*
 * Turns a password into a key and a check value, then XORs data in 4-byte blocks with that key and
 * the previous ciphertext block. A state is prepared first, and its chain is restarted where a new
 * record begins. Both directions leave the last ciphertext block in the state, so the next call
 * carries on from there.
 */
#include "cipher/cipher.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/kernel/bytes.h"
#include "platform/kernel/text.h"

CipherState writing_cipher;
CipherState reading_cipher;

namespace {

// A character folded into the key: its byte sign-extended to 16 bits, ORed into the low word.
DWORD FoldCharacter(DWORD value, char c) {
  const WORD extended = static_cast<WORD>(static_cast<int16_t>(static_cast<signed char>(c)));
  // Folding 0x41 and then 0x43 gives 0x410 | 0x43 = 0x453: neighbouring characters overlap by 4
  // bits and merge by OR.
  return (value << 4) | extended;
}

// A whole little-endian block. On a little-endian host this is one load, which keeps the
// chain (one XOR per block, each depending on the last) as fast as the memory allows.
DWORD LoadWhole(const uint8_t* from) {
  if constexpr (std::endian::native == std::endian::little) {
    DWORD value;
    std::memcpy(&value, from, sizeof value);
    return value;
  } else {
    return bytes::GetU32(from);
  }
}

void StoreWhole(uint8_t* to, DWORD value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &value, sizeof value);
  } else {
    bytes::PutU32(to, value);
  }
}

// Loads a block of up to 4 bytes, the missing ones zero.
DWORD LoadBlock(const uint8_t* from, size_t count) {
  uint8_t block[4] = {0, 0, 0, 0};
  std::memcpy(block, from, count);
  return bytes::GetU32(block);
}

// Writes just `count` bytes, so a short last block does not run past the output.
void StoreBlock(uint8_t* to, size_t count, DWORD value) {
  uint8_t block[4];
  bytes::PutU32(block, value);
  std::memcpy(to, block, count);
}

}  // namespace

void PrepareCipher(WORD mode, const char* password, CipherState* state) {
  state->mode = mode;
  state->key = 0;
  state->check_value = 0;
  // A null password counts as empty, and both values then stay 0. The return below also keeps `i %
  // length` from dividing by zero.
  const size_t length = password ? strnlen(password, kCipherKeyTextLength) : 0;
  if (length == 0) return;

  char key_text[kCipherKeyTextLength + 1];
  for (size_t i = 0; i < kCipherKeyTextLength; ++i) key_text[i] = password[i % length];
  key_text[kCipherKeyTextLength] = '\0';
  AnsiUpper(key_text);

  // Even positions feed the key and odd ones the check value: eight folds of 4 bits for each
  // 32-bit value.
  for (size_t i = 0; i < kCipherKeyTextLength && key_text[i] != '\0'; i += 2) {
    state->key = FoldCharacter(state->key, key_text[i]);
    state->check_value = FoldCharacter(state->check_value, key_text[i + 1]);
  }
}

void RestartCipherChain(CipherState* state) {
  if (state->mode == CIPHER_MODE_CHAINED) state->chaining_value = 0;
}

void EncipherBytes(CipherState* state, const void* input, void* output, size_t count) {
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  DWORD chain = state->chaining_value;
  const DWORD key = state->key;
  size_t at = 0;
  for (; at + 4 <= count; at += 4) {
    // The new chain value is the ciphertext block itself. Input is loaded before output is stored,
    // which allows both to be one area.
    chain ^= LoadWhole(in + at) ^ key;
    StoreWhole(out + at, chain);
  }
  if (at < count) {
    chain ^= LoadBlock(in + at, count - at) ^ key;
    StoreBlock(out + at, count - at, chain);
  }
  state->chaining_value = chain;
}

void DecipherBytes(CipherState* state, const void* input, void* output, size_t count) {
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  DWORD chain = state->chaining_value;
  const DWORD key = state->key;
  size_t at = 0;
  for (; at + 4 <= count; at += 4) {
    // Kept in a local because storing the plaintext may overwrite it in place, and the next block
    // needs it.
    const DWORD block = LoadWhole(in + at);
    StoreWhole(out + at, chain ^ block ^ key);
    chain = block;
  }
  if (at < count) {
    const DWORD block = LoadBlock(in + at, count - at);
    StoreBlock(out + at, count - at, chain ^ block ^ key);
    // The missing bytes are zero here but not in the writer's chain value, so nothing can follow a
    // partial block within the same chain.
    chain = block;
  }
  state->chaining_value = chain;
}

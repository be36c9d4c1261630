// The message cipher: a password becomes a 32-bit key and a 32-bit check value; bodies are
// enciphered in 4-byte little-endian blocks chained through the last ciphertext block.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"

// The cipher mode a message is secured with; the only one composition sets.
constexpr WORD CIPHER_MODE_CHAINED = 1;
// The longest password that takes part in the key.
constexpr size_t kCipherKeyTextLength = 16;

struct CipherState {
  DWORD check_value = 0;     // travels in the A record
  DWORD key = 0;             // mixed into every block
  WORD mode = 0;             // the cipher mode the state was prepared with
  DWORD chaining_value = 0;  // the last ciphertext block of the current record
};

// The state delivery enciphers with, and the one reading deciphers with. Each keeps its chain
// across calls until its owner restarts it.
extern CipherState writing_cipher;
extern CipherState reading_cipher;

// Stores `mode` and derives the key and the check value from `password` (letter case does not
// matter). The chaining value is left as it was.
void PrepareCipher(WORD mode, const char* password, CipherState* state);
// Starts a new chain from 0 when the state's mode is 1; other modes keep the chain running.
void RestartCipherChain(CipherState* state);
// Process `count` bytes; `input` and `output` may be the same area. A body may be handed over
// in pieces whose sizes are multiples of 4; only the last piece may end with 1 to 3 bytes.
void EncipherBytes(CipherState* state, const void* input, void* output, size_t count);
void DecipherBytes(CipherState* state, const void* input, void* output, size_t count);

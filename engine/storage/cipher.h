#pragma once
// The engine's cipher: Rijndael (AES) keyed from a text, with the engine's own
// block chaining. A text key becomes the RIPEMD-256 digest of its bytes (so
// AES-256); the feedback register starts at IV = E(16 x 0xFF).
//
// Chaining, for each full 16-byte block:
//   encipher  C = E(P xor F), then F = C xor F
//   decipher  P = D(C) xor F, then F = C xor F
// and for a final partial block of t bytes (both directions): B = E(F),
// out = in xor B[0..t), F = F xor B.
//
// The engine processes every buffer from F = IV. TCipher_Rijndael keeps its
// register between calls like any stream object; KeyedCipher keeps only the key
// schedule and starts each buffer from IV, which gives the same bytes as a
// fresh TCipher_Rijndael per buffer without deriving the key each time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace frim {

class TCipher_Rijndael {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kMaxKeySize = 32;

  TCipher_Rijndael();  // no key yet: coding raises until Init or InitKey
  explicit TCipher_Rijndael(std::string_view key_text);  // InitKey(key_text)
  ~TCipher_Rijndael();
  TCipher_Rijndael(const TCipher_Rijndael&) = delete;
  TCipher_Rijndael& operator=(const TCipher_Rijndael&) = delete;

  // A raw key of at most 32 bytes, padded with zeros to 16, 24 or 32 bytes;
  // a longer key raises frim::Exception.
  void Init(std::span<const uint8_t> key);
  // key = RIPEMD-256 of the text's bytes.
  void InitKey(std::string_view key_text);
  bool Initialized() const;

  // F = IV again.
  void Done();

  // source and destination may be the same buffer. Without a key both raise
  // frim::Exception "TCipher_Rijndael is not initialized call Init() or InitKey() before.".
  void EncodeBuffer(const void* source, void* destination, size_t length);
  void DecodeBuffer(const void* source, void* destination, size_t length);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A text-keyed cipher that starts every buffer from F = IV. Thread-compatible:
// one object may be used from one thread at a time; Encode/Decode do not change it.
class KeyedCipher {
 public:
  explicit KeyedCipher(std::string_view key_text);
  ~KeyedCipher();
  KeyedCipher(const KeyedCipher&) = delete;
  KeyedCipher& operator=(const KeyedCipher&) = delete;

  // In place.
  void Encode(std::span<uint8_t> buffer) const;
  void Decode(std::span<uint8_t> buffer) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Encipher / decipher buffer in place as a fresh cipher keyed from key_text
// would. The derived key schedules of the last few key texts are kept per
// thread, so repeated calls with the same key cost no key derivation.
void EncipherBuffer(std::string_view key_text, std::span<uint8_t> buffer);
void DecipherBuffer(std::string_view key_text, std::span<uint8_t> buffer);

}  // namespace frim

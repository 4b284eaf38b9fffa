/*
 * Checks the cipher against a reference built on plain AES. The test first pins that AES block to
 * a known answer, then compares TCipher_Rijndael, KeyedCipher and the
 * EncipherBuffer/DecipherBuffer helpers byte for byte with the reference and with their own
 * inverses. Further cases cover the missing-key error, zero padding of raw keys and the 32-byte
 * limit, the register kept across calls until Done, and a wrong password caught by a CRC-16 over
 * the decoded bytes.
 */
#include "engine/storage/cipher.h"

#include <cryptopp/aes.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/checksums.h"

namespace frim {
namespace {

// Repeatable bytes that differ from block to block, so a chaining slip shows up. For seed 7, byte
// 0 is 7, byte 1 is 7 + 31 = 38, and byte 8 is 7 + 248 + 1 = 256, which wraps to 0.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 7) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 3));
  return data;
}

// The chaining written out block by block on plain AES, as the reference the
// cipher must match byte for byte.
std::vector<uint8_t> ReferenceEncipher(const std::string& key_text, std::vector<uint8_t> data) {
  // The key is derived the way the cipher derives a text key: the 32-byte RIPEMD-256 digest of the
  // text's bytes, which is why the AES key below is 32 bytes.
  THash_RipeMD256 hash;
  hash.Init();
  hash.Calc(key_text.data(), key_text.size());
  hash.Done();
  CryptoPP::AES::Encryption aes(hash.Digest().data(), 32);
  uint8_t f[16];
  uint8_t ones[16];
  std::fill(std::begin(ones), std::end(ones), 0xFF);
  // The register starts as E(16 x 0xFF), the IV.
  aes.ProcessBlock(ones, f);
  size_t i = 0;
  for (; i + 16 <= data.size(); i += 16) {
    uint8_t x[16], c[16];
    for (int j = 0; j < 16; ++j) x[j] = data[i + j] ^ f[j];
    aes.ProcessBlock(x, c);
    for (int j = 0; j < 16; ++j) {
      data[i + j] = c[j];
      // The register takes in C only after the ciphertext is stored, so the next block is xored
      // with the updated F.
      f[j] ^= c[j];
    }
  }
  // A tail of 1 to 15 bytes is xored with E(F). F is not updated, since no block follows. For 100
  // bytes the loop handles 96 and this branch the last 4.
  if (i < data.size()) {
    uint8_t b[16];
    aes.ProcessBlock(f, b);
    for (size_t j = 0; i + j < data.size(); ++j) data[i + j] ^= b[j];
  }
  return data;
}

// The block cipher under the reference above: AES-256 must give the published
// known answer (FIPS-197, appendix C.3), or the reference proves nothing.
TEST(CipherTest, ReferenceBlockCipherIsAes256) {
  uint8_t key[32], plain[16], out[16];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 16; ++i) plain[i] = static_cast<uint8_t>(i * 0x11);
  CryptoPP::AES::Encryption aes(key, sizeof(key));
  aes.ProcessBlock(plain, out);
  const uint8_t expected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  EXPECT_TRUE(std::equal(std::begin(out), std::end(out), std::begin(expected)));
}

// Both directions are tried on one unkeyed object. Each must throw frim::Exception with the exact
// message; reaching ADD_FAILURE means nothing was thrown.
TEST(CipherTest, WithoutKeyRaises) {
  TCipher_Rijndael cipher;
  uint8_t buffer[16] = {};
  const std::string message = "TCipher_Rijndael is not initialized call Init() or InitKey() before.";
  for (bool encode : {true, false}) {
    try {
      if (encode) {
        cipher.EncodeBuffer(buffer, buffer, sizeof(buffer));
      } else {
        cipher.DecodeBuffer(buffer, buffer, sizeof(buffer));
      }
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

TEST(CipherTest, MatchesReferenceChainingAndRoundTrips) {
  // Whole blocks, a partial tail alone, and the 100-byte case of 6 blocks and 4 bytes;
  // 8160 bytes crosses the batches in which deciphering works.
  for (size_t length : {0u, 1u, 4u, 15u, 16u, 17u, 32u, 100u, 1040u, 8160u}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> plain = Pattern(length);
    const std::vector<uint8_t> expected = ReferenceEncipher("secret", plain);

    // Every step uses a fresh object, so each buffer starts from the IV, as the reference does.
    // For length 0 all vectors are empty and compare equal.
    std::vector<uint8_t> in_place = plain;
    TCipher_Rijndael("secret").EncodeBuffer(in_place.data(), in_place.data(), in_place.size());
    EXPECT_EQ(in_place, expected);

    // Decoding into a separate buffer and then in place covers both distinct and shared source and
    // destination.
    std::vector<uint8_t> decoded(length);
    TCipher_Rijndael("secret").DecodeBuffer(in_place.data(), decoded.data(), length);
    EXPECT_EQ(decoded, plain);

    TCipher_Rijndael("secret").DecodeBuffer(in_place.data(), in_place.data(), length);
    EXPECT_EQ(in_place, plain);
  }
}

TEST(CipherTest, OtherKeyGivesOtherBytesAndFailsTheCheckValue) {
  std::vector<uint8_t> key(32);
  std::iota(key.begin(), key.end(), uint8_t{1});
  // The CRC-16 of the plain key serves as a check value. Decoding with the right password
  // reproduces it; a wrong password yields other bytes and, for this input, another CRC.
  const uint16_t check = Crc16(key);
  std::vector<uint8_t> stored = key;
  TCipher_Rijndael("right password").EncodeBuffer(stored.data(), stored.data(), stored.size());

  std::vector<uint8_t> good = stored;
  TCipher_Rijndael("right password").DecodeBuffer(good.data(), good.data(), good.size());
  EXPECT_EQ(Crc16(good), check);

  std::vector<uint8_t> bad = stored;
  TCipher_Rijndael("wrong password").DecodeBuffer(bad.data(), bad.data(), bad.size());
  EXPECT_NE(bad, key);
  EXPECT_NE(Crc16(bad), check);
}

TEST(CipherTest, ObjectKeepsItsRegisterUntilDone) {
  const std::vector<uint8_t> plain = Pattern(48);
  std::vector<uint8_t> whole = plain;
  TCipher_Rijndael("k").EncodeBuffer(whole.data(), whole.data(), whole.size());

  TCipher_Rijndael cipher("k");
  std::vector<uint8_t> pieces = plain;
  // Sixteen and then 32 bytes on one object must equal a single 48-byte call, which holds only if
  // the register carries across calls.
  cipher.EncodeBuffer(pieces.data(), pieces.data(), 16);
  cipher.EncodeBuffer(pieces.data() + 16, pieces.data() + 16, 32);
  EXPECT_EQ(pieces, whole);

  // Done returns F to the IV, so the same object then reproduces the first output.
  cipher.Done();
  std::vector<uint8_t> again = plain;
  cipher.EncodeBuffer(again.data(), again.data(), again.size());
  EXPECT_EQ(again, whole);
}

TEST(CipherTest, RawKeysArePaddedAndLimited) {
  const std::vector<uint8_t> plain = Pattern(40);
  const uint8_t short_key[5] = {1, 2, 3, 4, 5};
  uint8_t padded_key[16] = {1, 2, 3, 4, 5};
  std::vector<uint8_t> a = plain, b = plain;
  TCipher_Rijndael first;
  // Init pads the 5-byte key with zeros to 16 bytes, so it must give the same bytes as the
  // explicitly padded key.
  first.Init(short_key);
  first.EncodeBuffer(a.data(), a.data(), a.size());
  TCipher_Rijndael second;
  second.Init(padded_key);
  second.EncodeBuffer(b.data(), b.data(), b.size());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, plain);

  // The text key is the RIPEMD-256 digest of the text.
  THash_RipeMD256 hash;
  hash.Init();
  hash.Calc("pw", 2);
  hash.Done();
  TCipher_Rijndael raw;
  raw.Init(hash.Digest());
  std::vector<uint8_t> c = plain, d = plain;
  raw.EncodeBuffer(c.data(), c.data(), c.size());
  TCipher_Rijndael("pw").EncodeBuffer(d.data(), d.data(), d.size());
  EXPECT_EQ(c, d);

  // Thirty-three bytes is one over kMaxKeySize. Init throws and leaves the object without a key.
  uint8_t too_long[33] = {};
  TCipher_Rijndael cipher;
  EXPECT_THROW(cipher.Init(too_long), Exception);
  EXPECT_FALSE(cipher.Initialized());
}

TEST(KeyedCipherTest, EqualsAFreshCipherPerBuffer) {
  // More keys than the per-thread cache holds, used round-robin twice.
  const std::vector<std::string> keys = {"a", "b", "c", "d", "e", "f"};
  const std::vector<uint8_t> plain = Pattern(8160);
  for (int round = 0; round < 2; ++round) {
    for (const auto& key : keys) {
      SCOPED_TRACE(key);
      const std::vector<uint8_t> expected = ReferenceEncipher(key, plain);
      std::vector<uint8_t> via_helper = plain;
      EncipherBuffer(key, via_helper);
      EXPECT_EQ(via_helper, expected);
      DecipherBuffer(key, via_helper);
      EXPECT_EQ(via_helper, plain);

      // One KeyedCipher encodes twice. Both results match the reference because each call restarts
      // from the IV.
      KeyedCipher keyed(key);
      std::vector<uint8_t> twice = plain;
      keyed.Encode(twice);
      EXPECT_EQ(twice, expected);
      std::vector<uint8_t> second = plain;
      keyed.Encode(second);  // no register carried over
      EXPECT_EQ(second, expected);
      keyed.Decode(second);
      EXPECT_EQ(second, plain);
    }
  }
}

}  // namespace
}  // namespace frim

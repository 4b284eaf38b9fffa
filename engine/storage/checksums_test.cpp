/*
 * Checks the checksum functions against fixed inputs. It covers word-XOR byte order and tail
 * handling, and CRC-16 and CRC-32 check values, including a run split across two calls. It also
 * checks known RIPEMD-256 digests and the Base64 and hex text of a digest.
 */
#include "engine/storage/checksums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(WordXorChecksumTest, XorsLittleEndianWordsAndIgnoresTail) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  // In case five, 0x800000FF XOR 0x8000000F leaves 0x000000F0, the high bits cancelling. In case
  // six, 1 ^ 2 ^ 0x10000000 gives 0x10000003.
  const Case cases[] = {
      {{}, 0},
      {{1, 2, 3}, 0},  // shorter than a word
      {{0x01, 0x02, 0x03, 0x04}, 0x04030201},
      {{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF}, 0x04030201},
      {{0xFF, 0x00, 0x00, 0x80, 0x0F, 0x00, 0x00, 0x80}, 0x000000F0},
      // An odd number of words, and a tail behind them.
      {{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x10}, 0x10000003},
      {{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x10, 9}, 0x10000003},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WordXorChecksum(c.data), c.expected) << c.data.size() << " bytes";
  }
}

TEST(Crc16Test, IsCrc16Arc) {
  EXPECT_EQ(Crc16(Bytes("")), 0);
  EXPECT_EQ(Crc16(Bytes("123456789")), 0xBB3D);  // the published check value
  EXPECT_EQ(Crc16(Bytes("A")), 0x30C0);
  // Continuing over a second piece equals one pass.
  EXPECT_EQ(Crc16(Bytes("56789"), Crc16(Bytes("1234"))), 0xBB3D);
}

TEST(Crc32Test, DigestIsLittleEndianAndTextIsBase64) {
  const std::string data = "123456789";
  THash_CRC32 hash;
  hash.Init();
  hash.Calc(data.data(), 4);
  // Fed as 4 then 5 bytes, so Calc must continue the running CRC.
  hash.Calc(data.data() + 4, data.size() - 4);
  hash.Done();
  EXPECT_EQ(hash.Value(), 0xCBF43926u);
  ASSERT_EQ(hash.Digest().size(), 4u);
  // The value is stored low byte first: 0x26 at index 0, 0xCB at index 3.
  EXPECT_EQ(hash.Digest()[0], 0x26);
  EXPECT_EQ(hash.Digest()[3], 0xCB);

  EXPECT_EQ(THash_CRC32::CalcBuffer(data.data(), data.size()), "Jjn0yw==");
  // Hex gives the digest bytes in storage order, not the number's usual spelling.
  EXPECT_EQ(THash_CRC32::CalcBuffer(data.data(), data.size(), kDigestFormatHex), "2639f4cb");

  // Init starts afresh.
  hash.Init();
  hash.Done();
  EXPECT_EQ(hash.Value(), 0u);
}

TEST(RipeMD256Test, KnownDigests) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {"", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(THash_RipeMD256::CalcBuffer(c.input.data(), c.input.size(), kDigestFormatHex), c.hex)
        << c.input;
  }
  std::string text = THash_RipeMD256::CalcBuffer("abc", 3);
  EXPECT_EQ(text.size(), 44u);  // 32 bytes in Base64, no line break
  EXPECT_EQ(text.back(), '=');
}

TEST(DigestToTextTest, UnknownFormatRaises) {
  const uint8_t digest[4] = {1, 2, 3, 4};
  // Four bytes need two padding characters in Base64, the default format.
  EXPECT_EQ(DigestToText(digest), "AQIDBA==");
  // Format 7 is none of the three constants, so it raises.
  EXPECT_THROW(DigestToText(digest, 7), Exception);
}

}  // namespace
}  // namespace frim

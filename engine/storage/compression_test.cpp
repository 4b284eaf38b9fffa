/*
 * Exercises qzCompressBuffer and qzDecompressBuffer for types 1 to 3 with one byte, word text,
 * zeros and random noise. Round trips must restore the bytes, every wrong expected length and
 * every truncation must fail with an empty output, and random damage must never crash. Further
 * tests read type 1 output with zlib's own uncompress, check type 0, unknown types and the
 * null-input error, and walk the chunk headers of types 2 and 3.
 */
#include "engine/storage/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

using Bytes = std::vector<uint8_t>;

// Text of the kind BLOBs hold: notes and invoice lines built from a small vocabulary.
Bytes Text(size_t n, unsigned seed = 1) {
  // A fixed word list and a seeded generator make the text repeatable. About one word in nine is
  // followed by a full stop and newline, and on about one pass in thirteen a number is added.
  static const char* const kWords[] = {
      "invoice", "customer", "the",   "shipped", "payment", "due",    "within", "days",
      "of",      "delivery", "order", "number",  "thank",   "you",    "for",    "your",
      "business", "please",  "remit", "to",      "address", "total",  "tax",    "item"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) {
    text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    text += random() % 9 == 0 ? ".\n" : " ";
    if (random() % 13 == 0) text += std::to_string(random() % 10000) + " ";
  }
  // The text is built past n and then cut to exactly n bytes.
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Seeded random bytes, a high-entropy input for the coders.
Bytes Noise(size_t n, unsigned seed = 2) {
  std::mt19937 random(seed);
  Bytes data(n);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  return data;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> Inputs() {
  return {{"one byte", Bytes{42}},
          {"text", Text(20000)},
          {"zeros", Bytes(100000, 0)},
          {"noise", Noise(60000)}};
}

// Little-endian read of four bytes. The top byte is cast first so the shift by 24 stays unsigned.
uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class CompressionTypeTest : public ::testing::TestWithParam<int> {};

TEST_P(CompressionTypeTest, RoundTripsAndRefusesOtherLengths) {
  const int type = GetParam();
  for (const auto& input : Inputs()) {
    SCOPED_TRACE(input.name);
    Bytes packed;
    ASSERT_TRUE(qzCompressBuffer(input.data.data(), input.data.size(), packed, type));
    Bytes unpacked;
    ASSERT_TRUE(qzDecompressBuffer(packed.data(), packed.size(), unpacked, type, input.data.size()));
    EXPECT_EQ(unpacked, input.data);
    // The caller's length must be the true one: shorter or longer is damage.
    for (size_t wrong : {input.data.size() - 1, input.data.size() + 1, input.data.size() * 2 + 7}) {
      if (wrong == 0) continue;
      EXPECT_FALSE(qzDecompressBuffer(packed.data(), packed.size(), unpacked, type, wrong)) << wrong;
      EXPECT_TRUE(unpacked.empty());
    }
    EXPECT_FALSE(qzDecompressBuffer(packed.data(), packed.size(), unpacked, type, 0));
  }
}

TEST_P(CompressionTypeTest, DamagedInputFailsCleanly) {
  const int type = GetParam();
  const Bytes original = Text(3000, 5);
  Bytes packed;
  ASSERT_TRUE(qzCompressBuffer(original.data(), original.size(), packed, type));
  Bytes out;
  // Every truncation fails.
  for (size_t length = 0; length < packed.size(); ++length) {
    ASSERT_FALSE(qzDecompressBuffer(packed.data(), length, out, type, original.size())) << length;
  }
  // Random damage never crashes; what decodes has the expected length, and zlib's
  // checksum lets nothing wrong through.
  std::mt19937 random(77 + type);
  int failures = 0;
  for (int round = 0; round < 1000; ++round) {
    Bytes damaged = packed;
    // One to four bytes are flipped per round, each xored with 1 to 255 so it always changes.
    // Every fifth round also truncates, and every seventh appends a byte.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    if (round % 5 == 0) damaged.resize(random() % damaged.size());
    if (round % 7 == 0) damaged.push_back(static_cast<uint8_t>(random()));
    const bool ok = qzDecompressBuffer(damaged.data(), damaged.size(), out, type, original.size());
    if (!ok) {
      ++failures;
      ASSERT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), original.size());
      // Content is compared only for type 1, where zlib's check covers the decoded bytes, and only
      // when the damage did not lengthen the buffer. The PPMd path is held only to the expected
      // length.
      if (type == clFastest && damaged.size() <= packed.size()) {
        ASSERT_EQ(out, original);
      }
    }
  }
  // Most of the 1000 damaged buffers must be refused, not merely a few.
  EXPECT_GT(failures, 500);
}

INSTANTIATE_TEST_SUITE_P(Types, CompressionTypeTest, ::testing::Values(clFastest, clDefault, clMax),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(CompressionTest, TypeOneIsAPlainZlibStream) {
  const Bytes original = Text(50000);
  Bytes packed;
  ASSERT_TRUE(qzCompressBuffer(original.data(), original.size(), packed, clFastest));
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed[0], 0x78);  // deflate, 32K window
  EXPECT_EQ(packed[1], 0x01);  // fastest level
  Bytes inflated(original.size());
  uLongf length = inflated.size();
  // uncompress reads the buffer as an ordinary zlib stream, independently of InflateExact.
  ASSERT_EQ(uncompress(inflated.data(), &length, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(length, original.size());
  EXPECT_EQ(inflated, original);
}

TEST(CompressionTest, TypeZeroUnknownTypesAndMissingInput) {
  const Bytes original = Text(100);
  Bytes out;
  ASSERT_TRUE(qzCompressBuffer(original.data(), original.size(), out, clNone));
  EXPECT_EQ(out, original);
  // Type 0 can be compressed but never decompressed.
  EXPECT_FALSE(qzDecompressBuffer(out.data(), out.size(), out, clNone, original.size()));
  for (int type : {-1, 4, 100}) {
    EXPECT_FALSE(qzCompressBuffer(original.data(), original.size(), out, type)) << type;
    EXPECT_FALSE(qzDecompressBuffer(original.data(), original.size(), out, type, 10)) << type;
  }
  try {
    // A null input with a nonzero length must throw with the exact message rather than return
    // false.
    qzCompressBuffer(nullptr, 10, out, clFastest);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "qzCompressBuffer - inBuf = nil");
  }
}

TEST(CompressionTest, PpmdBuffersAreChunked) {
  struct Case {
    int type;
    size_t input;
    std::vector<size_t> chunk_inputs;
    uint32_t info;
  };
  // The chunk inputs follow from each type's chunk size: 2,000,000 = 2 x 819,200 + 361,600 and
  // 1,700,000 = 1,638,400 + 61,600. The info words are InfoWord(5, 20) and InfoWord(16, 50).
  const Case cases[] = {
      {clDefault, 2000000, {819200, 819200, 361600}, 0x6134},
      {clMax, 1700000, {1638400, 61600}, 0x631F},
  };
  // Repeated text keeps the coder quick; only the framing is looked at here.
  const Bytes sample = Text(4000, 9);
  Bytes original;
  while (original.size() < 2000000) original.insert(original.end(), sample.begin(), sample.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Bytes packed;
    ASSERT_TRUE(qzCompressBuffer(original.data(), c.input, packed, c.type));
    size_t chunks = 0;
    // Walks the chain by L: each header starts 4 + L bytes after the one before, and every header
    // must fit in the buffer.
    for (size_t at = 0; at < packed.size(); at += 4 + U32At(packed, at)) {
      ASSERT_LE(at + 8, packed.size());
      EXPECT_EQ(U32At(packed, at + 4), c.info);
      ++chunks;
    }
    EXPECT_EQ(chunks, c.chunk_inputs.size());
    Bytes out;
    ASSERT_TRUE(qzDecompressBuffer(packed.data(), packed.size(), out, c.type, c.input));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));

    // Any variant but G, or a model order the coder cannot have, is refused.
    for (uint32_t info : {c.info + 0x1000, c.info - 0x1000, c.info & ~0xFu, c.info | 0x10000u}) {
      Bytes changed = packed;
      for (int i = 0; i < 4; ++i) changed[4 + i] = static_cast<uint8_t>(info >> (8 * i));
      EXPECT_FALSE(qzDecompressBuffer(changed.data(), changed.size(), out, c.type, c.input))
          << std::hex << info;
    }
  }
}

}  // namespace
}  // namespace frim

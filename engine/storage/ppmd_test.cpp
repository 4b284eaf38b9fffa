/*
 * Checks the PPMd coder end to end through PpmdEncode and PpmdDecode, and directly through Model,
 * Allocator and the range coders. Seeded generators supply text-like, random and record-like
 * inputs, so every run sees the same bytes. Round trips over many orders and memory sizes confirm
 * exact reconstruction. Further cases cover model restarts, compression ratio, output handling,
 * bad parameters, damaged streams and the allocator's block reuse.
 */
#include "engine/storage/ppmd.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/ppmd_allocator.h"
#include "engine/storage/ppmd_model.h"

namespace frim {
namespace {

using Bytes = std::vector<uint8_t>;

// English-like text: sentences of common words with punctuation and line breaks.
Bytes MakeText(size_t size, uint32_t seed) {
  // 81 words; the skewed draw below favours the lower indices.
  static const char* const kWords[] = {
      "the",     "invoice", "customer", "of",      "and",    "to",      "a",      "in",     "is",
      "that",    "for",     "it",       "as",      "was",    "with",    "be",     "by",     "on",
      "not",     "he",      "this",     "are",     "or",     "his",     "from",   "at",     "which",
      "but",     "have",    "an",       "had",     "they",   "you",     "were",   "their",  "one",
      "all",     "we",      "can",      "her",     "has",    "there",   "been",   "if",     "more",
      "when",    "will",    "would",    "who",     "so",     "no",      "payment", "total", "amount",
      "shipping", "address", "price",   "quantity", "tax",   "order",   "date",   "number", "terms",
      "company", "account", "balance",  "received", "due",   "within",  "thirty", "days",  "please",
      "remit",   "thank",   "business", "product", "service", "discount", "net",   "record", "table"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 rng(seed);
  std::string text;
  bool capital = true;
  while (text.size() < size) {
    // Skewed choice: common words come up far more often.
    uint32_t r = rng() % 1000;
    // r * r / 1000 bends r toward 0. r below 500, half the draws, picks one of the first 20 words,
    // while the last 20 need r of about 869 or more.
    std::string word = kWords[(r * r / 1000) * kCount / 1000];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    capital = false;
    // One draw in 16 ends a sentence with a space, one ends it with a line break, and one adds a
    // comma; the rest add a space.
    switch (rng() % 16) {
      case 0: text += ". "; capital = true; break;
      case 1: text += ", "; break;
      case 2: text += ".\n"; capital = true; break;
      default: text += ' ';
    }
  }
  // Trimmed to exactly size bytes, possibly mid-word.
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes MakeRandom(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// Binary records: little-endian counters, small flags and text fragments.
Bytes MakeBinary(size_t size) {
  Bytes data;
  for (uint32_t i = 0; data.size() < size; ++i) {
    // Ids grow by 7 per record; amount stays below 100000 and changes from record to record.
    uint32_t id = i * 7 + 1000, amount = (i * 2654435761u) % 100000;
    for (uint32_t v : {id, amount}) {
      for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    data.push_back(static_cast<uint8_t>(i % 3));
    const char* name = (i % 2) ? "Widget" : "Service";
    data.insert(data.end(), name, name + std::strlen(name));
    // Adds 0 to 4 zero bytes, so record lengths vary.
    data.resize(data.size() + (i % 5), 0);
  }
  data.resize(size);
  return data;
}

// 768 bytes: every value ascending, then descending, then ascending again.
Bytes AllByteValues() {
  Bytes data;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(round == 1 ? 255 - i : i));
  }
  return data;
}

// EXPECT rather than ASSERT, so a failed encode is reported while the caller still gets whatever
// was written.
Bytes Encode(const Bytes& input, int order, int memory_mb) {
  Bytes out;
  EXPECT_TRUE(PpmdEncode(input, order, memory_mb, out));
  return out;
}

struct RoundTripCase {
  const char* name;
  Bytes input;
  int order;
  int memory_mb;
};

class PpmdRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmdRoundTrip, DecodesToTheInput) {
  const RoundTripCase& c = GetParam();
  Bytes coded = Encode(c.input, c.order, c.memory_mb);
  // RangeEncoder::Flush writes 4 bytes, so even empty input yields at least that many.
  ASSERT_GE(coded.size(), 4u);
  // Room to spare: the decoder must stop at the end-of-stream code.
  Bytes output(c.input.size() + 100, 0xAA);
  int64_t n = PpmdDecode(coded, c.order, c.memory_mb, output);
  ASSERT_EQ(n, static_cast<int64_t>(c.input.size()));
  EXPECT_TRUE(std::equal(c.input.begin(), c.input.end(), output.begin()));
  // The sentinel byte just past the input must be untouched.
  EXPECT_EQ(output[c.input.size()], 0xAA);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PpmdRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", {}, 5, 20}, RoundTripCase{"OneByte", {'x'}, 5, 20},
                      RoundTripCase{"OneByteOrder16", {0}, 16, 50},
                      RoundTripCase{"AllByteValues", AllByteValues(), 5, 20},
                      RoundTripCase{"AllByteValuesOrder2", AllByteValues(), 2, 1},
                      RoundTripCase{"LongRun", Bytes(300000, 'a'), 5, 20},
                      RoundTripCase{"LongRunOrder16", Bytes(300000, 0), 16, 1},
                      RoundTripCase{"Random", MakeRandom(100000, 1), 5, 20},
                      RoundTripCase{"RandomOrder16", MakeRandom(100000, 2), 16, 20},
                      RoundTripCase{"TextOrder2", MakeText(300000, 3), 2, 20},
                      RoundTripCase{"TextOrder5", MakeText(300000, 4), 5, 20},
                      RoundTripCase{"TextOrder16", MakeText(300000, 5), 16, 50},
                      RoundTripCase{"Binary", MakeBinary(300000), 5, 20},
                      RoundTripCase{"BinaryOrder16", MakeBinary(300000), 16, 20},
                      // 1 MB of model memory runs out many times over.
                      RoundTripCase{"RandomSmallMemory", MakeRandom(150000, 6), 5, 1},
                      RoundTripCase{"TextSmallMemoryOrder16", MakeText(400000, 7), 16, 1},
                      RoundTripCase{"BinarySmallMemory", MakeBinary(300000), 8, 1}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(PpmdModel, RestartsWhenModelMemoryRunsOut) {
  struct Case {
    Bytes input;
    int order;
    uint64_t memory;
    bool restarts;
  };
  // Random data at order 6 and long text at order 16 exhaust 1 MB; 100 KB of text at order 5 fits
  // in 20 MB.
  const Case cases[] = {
      {MakeRandom(100000, 8), 6, 1 << 20, true},
      {MakeText(400000, 9), 16, 1 << 20, true},
      {MakeText(100000, 10), 5, 20 << 20, false},
  };
  for (const Case& c : cases) {
    ppmd::Allocator allocator;
    ASSERT_TRUE(allocator.Create(c.memory));
    // Model holds about 18 KB of tables, so it is built on the heap.
    auto model = std::make_unique<ppmd::Model>(allocator, c.order);
    Bytes coded;
    ppmd::RangeEncoder coder(coded);
    model->EncodeAll(c.input, coder);
    EXPECT_EQ(model->Restarts() > 0, c.restarts) << "order " << c.order;

    ppmd::Allocator decode_allocator;
    ASSERT_TRUE(decode_allocator.Create(c.memory));
    auto decode_model = std::make_unique<ppmd::Model>(decode_allocator, c.order);
    ppmd::RangeDecoder decoder(coded);
    Bytes output(c.input.size());
    EXPECT_EQ(decode_model->DecodeAll(decoder, output), static_cast<int64_t>(c.input.size()));
    EXPECT_EQ(output, c.input);
    // The decoder must restart at the same points as the encoder, or its model would no longer
    // match the stream.
    EXPECT_EQ(decode_model->Restarts(), model->Restarts());
  }
}

TEST(Ppmd, CompressesTextBetterThanZlib) {
  Bytes text = MakeText(1000000, 11);
  Bytes coded = Encode(text, 5, 20);
  uLongf zlib_size = compressBound(text.size());
  Bytes zlib_out(zlib_size);
  ASSERT_EQ(compress2(zlib_out.data(), &zlib_size, text.data(), text.size(), 9), Z_OK);
  // PPMd output must be under three quarters of zlib's level-9 output.
  EXPECT_LT(coded.size(), zlib_size * 75 / 100);

  Bytes output(text.size());
  ASSERT_EQ(PpmdDecode(coded, 5, 20, output), static_cast<int64_t>(text.size()));
  EXPECT_EQ(output, text);
}

TEST(Ppmd, EncodeAppendsToExistingOutput) {
  Bytes input = MakeText(5000, 12);
  Bytes out = {1, 2, 3};
  ASSERT_TRUE(PpmdEncode(input, 5, 20, out));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes({1, 2, 3}));
  // The appended bytes equal a standalone encoding, so earlier contents of out do not change the
  // stream.
  EXPECT_EQ(Bytes(out.begin() + 3, out.end()), Encode(input, 5, 20));
}

TEST(Ppmd, DecodeStopsWhenOutputIsFull) {
  Bytes input = MakeText(20000, 13);
  Bytes coded = Encode(input, 5, 20);
  // Each size returns exactly the requested count, and the bytes match the input's prefix.
  for (size_t size : {size_t{0}, size_t{1}, size_t{777}, input.size()}) {
    Bytes output(size);
    ASSERT_EQ(PpmdDecode(coded, 5, 20, output), static_cast<int64_t>(size));
    EXPECT_TRUE(std::equal(output.begin(), output.end(), input.begin()));
  }
}

TEST(Ppmd, RejectsBadParameters) {
  Bytes input = {1, 2, 3};
  Bytes coded = Encode(input, 5, 20);
  Bytes output(10);
  // Orders 1, 17 and 0 fall outside [kMinOrder, kMaxOrder], and memory sizes 0, -1 and 257 must be
  // refused too. A refused encode must leave out empty.
  const std::pair<int, int> bad[] = {{1, 20}, {17, 20}, {0, 20}, {5, 0}, {5, -1}, {5, 257}};
  for (auto [order, memory] : bad) {
    Bytes out;
    EXPECT_FALSE(PpmdEncode(input, order, memory, out)) << order << " " << memory;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(PpmdDecode(coded, order, memory, output), -1) << order << " " << memory;
  }
}

TEST(Ppmd, TruncatedStreamsFail) {
  Bytes input = MakeText(3000, 14);
  Bytes coded = Encode(input, 5, 1);
  Bytes output(input.size() + 10);
  // Every proper prefix, down to the empty stream, must fail rather than decode a shorter result.
  for (size_t keep = 0; keep < coded.size(); ++keep) {
    Bytes truncated(coded.begin(), coded.begin() + keep);
    EXPECT_EQ(PpmdDecode(truncated, 5, 1, output), -1) << "kept " << keep << " of " << coded.size();
  }
}

TEST(Ppmd, CorruptStreamsNeverCrash) {
  struct Source {
    Bytes input;
    int order;
  };
  const Source sources[] = {{MakeText(3000, 15), 5}, {MakeBinary(2000), 16}, {MakeRandom(500, 16), 2}};
  std::mt19937 rng(20240611);
  int failures = 0, decoded = 0;
  for (const Source& source : sources) {
    Bytes coded = Encode(source.input, source.order, 1);
    for (int round = 0; round < 1000; ++round) {
      Bytes bad = coded;
      // Four kinds of damage: a few bit flips, a random run of up to 16 bytes, a cut tail with its
      // last byte changed, or all bytes random.
      switch (rng() % 4) {
        case 0:  // flip a few bits
          for (int k = 1 + rng() % 3; k > 0; --k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
          break;
        case 1:  // overwrite a run with random bytes
          for (size_t at = rng() % bad.size(), k = 1 + rng() % 16; k > 0 && at < bad.size(); --k, ++at) {
            bad[at] = static_cast<uint8_t>(rng());
          }
          break;
        case 2:  // cut and damage the tail
          bad.resize(rng() % bad.size());
          if (!bad.empty()) bad.back() ^= 0x5A;
          break;
        default:  // garbage of the same length
          for (auto& b : bad) b = static_cast<uint8_t>(rng());
      }
      // Exactly sized, so any read or write outside shows under the sanitizers.
      Bytes output(source.input.size() + rng() % 64);
      int64_t n = PpmdDecode(bad, source.order, 1, output);
      // Whatever the damage, the result is -1 or a count that fits output.
      ASSERT_GE(n, -1);
      ASSERT_LE(n, static_cast<int64_t>(output.size()));
      (n < 0 ? failures : decoded)++;
    }
  }
  // Corruption must be noticed at least some of the time.
  EXPECT_GT(failures, 0);
}

TEST(PpmdAllocator, FreedBlocksMergeAndLiveBlocksStayIntact) {
  ppmd::Allocator allocator;
  ASSERT_TRUE(allocator.Create(64 * 1024));
  uint8_t* base = allocator.Base();
  struct Block {
    uint32_t offset, units;
    uint8_t tag;
  };
  auto fill = [&](const Block& b) { std::memset(base + b.offset, b.tag, b.units * ppmd::kUnitSize); };
  auto intact = [&](const Block& b) {
    for (uint32_t k = 0; k < b.units * ppmd::kUnitSize; ++k) {
      if (base[b.offset + k] != b.tag) return false;
    }
    return true;
  };

  // Small blocks (and contexts from the other end) until memory runs out.
  std::vector<Block> small;
  // Every fifth block is a one-unit context and the others take 1 to 3 units; offset 0 means
  // memory is exhausted. Each block is filled with its own tag so later overlap shows.
  for (uint32_t i = 0;; ++i) {
    bool context = i % 5 == 0;
    Block b{context ? allocator.AllocContext() : allocator.AllocUnits(1 + i % 3), context ? 1 : 1 + i % 3,
            static_cast<uint8_t>(i)};
    if (b.offset == 0) break;
    ASSERT_TRUE(allocator.IsUnit(b.offset));
    fill(b);
    small.push_back(b);
  }
  ASSERT_GT(small.size(), 1000u);
  // Free all but every 50th; only merging the freed neighbours can serve
  // many requests of 24 units.
  std::vector<Block> live;
  for (size_t i = 0; i < small.size(); ++i) {
    if (i % 50 == 0) {
      live.push_back(small[i]);
    } else {
      allocator.FreeUnits(small[i].offset, small[i].units);
    }
  }
  int large = 0;
  for (;;) {
    Block b{allocator.AllocUnits(24), 24, static_cast<uint8_t>(0x80 + large)};
    if (b.offset == 0) break;
    fill(b);
    live.push_back(b);
    ++large;
  }
  EXPECT_GT(large, 100);
  // A live block whose bytes changed would mean a later allocation overlapped it.
  for (const Block& b : live) EXPECT_TRUE(intact(b)) << "block at " << b.offset;

  // After a restart the whole area is free again.
  allocator.Restart();
  EXPECT_NE(allocator.AllocUnits(128), 0u);
}

}  // namespace
}  // namespace frim

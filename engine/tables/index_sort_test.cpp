/*
 * Tests the order SortIndexBody and BuildIndexBody produce. They cover where nulls go in ascending
 * and descending integer indexes, record-number order among equal keys on a shuffled body, and
 * adversarial patterns over 100000 records. Those patterns must sort correctly while reading each
 * record exactly once. IntegerRecords builds one-field integer tables in which nullopt leaves the
 * field null.
 */
#include "engine/tables/index_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/test_key_records.h"

namespace frim {
namespace {

using test::TTestRecords;

TTestRecords IntegerRecords(const std::vector<std::optional<int32_t>>& values) {
  TTestRecords records({{"N", ftInteger, 4, false}});
  for (const auto& v : values) {
    TFieldAccess r = records.Add();
    // With nullopt the field is never set, so the record holds a null key.
    if (v) r.SetInteger(0, *v);
  }
  return records;
}

TEST(IndexSort, DescendingIntegerIndexListsNullsLast) {
  TTestRecords records = IntegerRecords({3, std::nullopt, 1, std::nullopt, 2});
  const TIndexKeyField down[] = {{0, true}};
  const TKeyComparer keys(records.Layout(), MakeIndexHeader("N", records.Layout(), down, {}));
  const std::vector<int32_t> body = BuildIndexBody(records.Count(), keys, records.Accessor());
  // Values 3, null, 1, null, 2. Descending lists records 0 (3), 4 (2) and 2 (1), then the nulls 1
  // and 3 in record order. Ascending puts the nulls first: 1, 3, then 2, 4, 0.
  EXPECT_EQ(body, (std::vector<int32_t>{0, 4, 2, 1, 3}));  // 3, 2, 1, NULL, NULL
  const TIndexKeyField up[] = {{0}};
  const TKeyComparer ascending(records.Layout(), MakeIndexHeader("N", records.Layout(), up, {}));
  EXPECT_EQ(BuildIndexBody(records.Count(), ascending, records.Accessor()),
            (std::vector<int32_t>{1, 3, 2, 4, 0}));
}

TEST(IndexSort, EqualKeysKeepRecordNumberOrder) {
  std::mt19937 rng(3);
  std::vector<std::optional<int32_t>> values;
  // Keys 0–4 across 2000 records give about 400 ties per key, which exercises the tie-break.
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int32_t>(rng() % 5));
  TTestRecords records = IntegerRecords(values);
  const TIndexKeyField by_number[] = {{0}};
  const TKeyComparer keys(records.Layout(), MakeIndexHeader("N", records.Layout(), by_number, {}));
  std::vector<int32_t> body(values.size());
  std::iota(body.begin(), body.end(), 0);
  // The shuffle ensures that only the record-number tie-break, not the input order, can produce
  // the checked order.
  std::shuffle(body.begin(), body.end(), rng);  // whatever order the body was in
  SortIndexBody(body, keys, records.Accessor());
  for (size_t i = 1; i < body.size(); ++i) {
    const int64_t before = *values[static_cast<size_t>(body[i - 1])];
    const int64_t here = *values[static_cast<size_t>(body[i])];
    ASSERT_TRUE(before < here || (before == here && body[i - 1] < body[i])) << i;
  }
}

// Inputs that drive a middle-pivot quicksort to quadratic time or deep
// recursion; each must sort, reading every record once.
TEST(IndexSort, LargeAdversarialInputs) {
  constexpr int32_t kCount = 100000;
  using Pattern = std::function<int32_t(int32_t)>;
  const std::pair<const char*, Pattern> patterns[] = {
      {"sorted", [](int32_t i) { return i; }},
      {"reversed", [](int32_t i) { return kCount - i; }},
      {"all equal", [](int32_t) { return 42; }},
      {"organ pipe", [](int32_t i) { return std::min(i, kCount - i); }},
      {"sawtooth", [](int32_t i) { return i % 64; }},
      {"two values", [](int32_t i) { return i % 2; }},
  };
  for (const auto& [name, pattern] : patterns) {
    std::vector<std::optional<int32_t>> values;
    for (int32_t i = 0; i < kCount; ++i) values.push_back(pattern(i));
    TTestRecords records = IntegerRecords(values);
    const TIndexKeyField by_number[] = {{0}};
    const TKeyComparer keys(records.Layout(), MakeIndexHeader("N", records.Layout(), by_number, {}));
    int64_t reads = 0;
    const TRecordAccessor counting = [&](int32_t r) {
      ++reads;
      return records.Record(r);
    };
    // Exactly kCount reads means every key was copied out once. Comparing records in place would
    // read two records per comparison.
    const std::vector<int32_t> body = BuildIndexBody(kCount, keys, counting);
    for (size_t i = 1; i < body.size(); ++i) {
      const auto a = *values[static_cast<size_t>(body[i - 1])];
      const auto b = *values[static_cast<size_t>(body[i])];
      ASSERT_TRUE(a < b || (a == b && body[i - 1] < body[i])) << name << " at " << i;
    }
    EXPECT_EQ(reads, kCount) << name;
  }
}

}  // namespace
}  // namespace frim

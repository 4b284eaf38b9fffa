/*
 * Tests TIndexSearcher on six integer records whose body BuildIndexBody sorts. It covers FindKey
 * by exact flag and direction, NULL keys and an empty body, FindRecord among equal keys out of
 * record order, and where a new record goes. Partial case-insensitive text search runs on a
 * separate string table.
 */
#include "engine/tables/key_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/tables/index_header.h"
#include "engine/tables/index_sort.h"
#include "engine/tables/test_key_records.h"

namespace frim {
namespace {

using test::TTestRecords;

constexpr TSearchDirection kForward = TSearchDirection::kForward;
constexpr TSearchDirection kBackward = TSearchDirection::kBackward;

// Integer keys 1, 2, 2, 2, 5, 7 in positions 0 to 5.
class KeySearchTest : public testing::Test {
 protected:
  KeySearchTest() : records_({{"N", ftInteger, 4, false}, {"S", ftString, 21, false}}) {
    const TIndexKeyField by_number[] = {{0}};
    header_ = MakeIndexHeader("N", records_.Layout(), by_number, {});
    // Records 0 to 5 hold 5, 2, 7, 1, 2, 2, which gives the sorted keys 1, 2, 2, 2, 5, 7.
    for (int n : {5, 2, 7, 1, 2, 2}) records_.Add().SetInteger(0, n);
    keys_.emplace(records_.Layout(), header_);
    body_ = BuildIndexBody(records_.Count(), *keys_, accessor_);
  }

  int32_t Find(std::optional<int> value, bool exact, TSearchDirection direction) {
    std::vector<uint8_t> key = records_.NewKey();
    // Without a value the key field stays unset, which the NULL cases search for.
    if (value) TFieldAccess(records_.Layout(), key).SetInteger(0, *value);
    return TIndexSearcher(*keys_, body_, accessor_).FindKey(key.data(), {-1, exact, direction});
  }

  TTestRecords records_;
  IndexHeaderType header_;
  std::optional<TKeyComparer> keys_;
  TRecordAccessor accessor_ = records_.Accessor();
  std::vector<int32_t> body_;
};

TEST_F(KeySearchTest, PositionsByExactFlagAndDirection) {
  struct Case {
    std::optional<int> key;
    bool exact;
    TSearchDirection direction;
    int32_t expected;
  };
  // For 3 without exact, the lower bound stops at the 5 in position 4. 9 falls past position 5 and
  // gives size - 1 = 5. A NULL key sorts below 1 and lands at 0.
  const Case cases[] = {
      {2, true, kForward, 3},  {2, true, kBackward, 1},   // last and first of a run
      {1, true, kForward, 0},  {7, true, kBackward, 5},
      {3, true, kForward, -1}, {3, false, kForward, 4},   // where it would go
      {0, true, kForward, -1}, {0, false, kBackward, 0},  // before the start
      {9, true, kForward, -1}, {9, false, kForward, 5},   // past the end: the last position
      {std::nullopt, true, kForward, -1}, {std::nullopt, false, kForward, 0},  // NULL sorts first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.key, c.exact, c.direction), c.expected)
        << (c.key ? std::to_string(*c.key) : "NULL") << (c.exact ? " exact" : "")
        << (c.direction == kForward ? " forward" : " backward");
  }
}

TEST_F(KeySearchTest, EmptyBody) {
  body_.clear();
  EXPECT_EQ(Find(2, true, kForward), -1);
  // Even a search that is not exact returns -1, from size - 1 on an empty body.
  EXPECT_EQ(Find(2, false, kForward), -1);
}

TEST_F(KeySearchTest, FindsEveryRecordAmongEqualKeys) {
  // Equal keys in an order that is not record-number order, as after updates.
  std::reverse(body_.begin() + 1, body_.begin() + 4);
  TIndexSearcher searcher(*keys_, body_, accessor_);
  for (int32_t r = 0; r < records_.Count(); ++r) {
    const int32_t position = searcher.FindRecord(records_.Record(r), r);
    ASSERT_GE(position, 0) << r;
    EXPECT_EQ(body_[static_cast<size_t>(position)], r);
  }
  // A record number the body does not hold.
  EXPECT_EQ(searcher.FindRecord(records_.Record(1), 99), -1);
}

TEST_F(KeySearchTest, NewRecordGoesBehindEqualKeys) {
  records_.Add().SetInteger(0, 2);
  TIndexSearcher searcher(*keys_, body_, accessor_);
  // Record 6 is not in the body; its key 2 lands after the three 2s, at position 4.
  EXPECT_EQ(searcher.InsertPosition(records_.Record(6)), 4);
  records_.At(6).SetInteger(0, 0);
  EXPECT_EQ(searcher.InsertPosition(records_.Record(6)), 0);
}

TEST_F(KeySearchTest, PartialTextSearchFindsTheWholeRun) {
  TTestRecords names({{"S", ftString, 21, false}});
  for (const char* s : {"Smythe", "Adams", "smith", "Smithers", "Sm", "Smith", "Zola", "Smi"})
    names.Add().SetString(0, s);
  const TIndexKeyField by_name[] = {{0, false, true}};
  const TKeyComparer keys(names.Layout(), MakeIndexHeader("S", names.Layout(), by_name, {}));
  const TRecordAccessor records = names.Accessor();
  const std::vector<int32_t> body = BuildIndexBody(names.Count(), keys, records);
  // Adams, Sm, Smi, smith, Smith, Smithers, Smythe, Zola
  std::vector<uint8_t> key = names.NewKey();
  TFieldAccess(names.Layout(), key).SetString(0, "SMI");
  TIndexSearcher searcher(keys, body, records);
  // Partial and case-insensitive, "SMI" matches the first three letters of Smi, smith, Smith and
  // Smithers at positions 2 to 5.
  EXPECT_EQ(searcher.FindKey(key.data(), {-1, true, kBackward, true}), 2);
  EXPECT_EQ(searcher.FindKey(key.data(), {-1, true, kForward, true}), 5);
  EXPECT_EQ(searcher.FindKey(key.data(), {-1, true, kForward, false}), 2);  // whole text: only "Smi"
  TFieldAccess(names.Layout(), key).SetString(0, "Smx");
  EXPECT_EQ(searcher.FindKey(key.data(), {-1, true, kForward, true}), -1);
  // "Smx" matches nothing; over three letters it sorts after Smithers and before Smythe, so it
  // lands at 6.
  EXPECT_EQ(searcher.FindKey(key.data(), {-1, false, kForward, true}), 6);
}

}  // namespace
}  // namespace frim

/*
 * Checks the step rule by the exact capacities it reaches, and the integer, sorted and BLOB arrays
 * built on it. A change to GrowTo or ShrinkTo shows up first in these figures.
 */
#include "engine/storage/qz_arrays.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/qz_arrays_blob.h"

namespace frim {
namespace {

// Capacity after each growth past the capacity, one entry at a time.
std::vector<size_t> GrowthCapacities(TqzStepArray<int32_t>& array, int growths) {
  std::vector<size_t> seen;
  while (static_cast<int>(seen.size()) < growths) {
    const size_t before = array.Capacity();
    array.Append(0);
    // Only a changed capacity is recorded, so each element marks one growth.
    if (array.Capacity() != before) seen.push_back(array.Capacity());
  }
  return seen;
}

TEST(QzStepArrayTest, GrowthDoublesTheStepUpToItsMaximum) {
  struct Case {
    const char* name;
    int32_t initial, max;
    std::vector<size_t> capacities;
  };
  // With 1,000 up to 10,000, the step doubles before each growth: 2,000 gives 0+2,000, then
  // 2,000+4,000=6,000, then 6,000+8,000=14,000, then it caps at 10,000. With a maximum of 4, the
  // step 3 is cut to 4 at once.
  const Case cases[] = {
      {"sorted ints and BLOB headers", 1000, 10000, {2000, 6000, 14000, 24000, 34000}},
      {"buffers list", 10, 10000, {20, 60, 140, 300, 620}},
      {"BLOB parts", 1, 1, {1, 2, 3, 4, 5}},
      {"capped early", 3, 4, {4, 8, 12, 16}},
  };
  for (const Case& c : cases) {
    TqzStepArray<int32_t> array(c.initial, c.max);
    EXPECT_EQ(GrowthCapacities(array, static_cast<int>(c.capacities.size())), c.capacities) << c.name;
  }
}

TEST(QzStepArrayTest, AJumpTakesTheCountWhenItExceedsTheStep) {
  TqzStepArray<int32_t> array(1000, 10000);
  // The step doubles to 2,000, but the count 5,000 is larger, so the capacity becomes the count.
  array.SetCount(5000);
  EXPECT_EQ(array.Capacity(), 5000u);
  array.SetCount(5001);  // step 4000 now
  EXPECT_EQ(array.Capacity(), 9000u);
}

TEST(QzStepArrayTest, ShrinkCutsOnlyPastTheShrinkStepAndEmptyingRestartsTheSteps) {
  TqzStepArray<int32_t> array(1000, 10000);
  array.SetCount(6000);
  array.SetCount(5000);  // 1,000 unused: not more than the step
  EXPECT_EQ(array.Capacity(), 6000u);
  array.SetCount(4000);  // 2,000 unused: cut; the shrink step doubles to 2,000
  EXPECT_EQ(array.Capacity(), 4000u);
  array.SetCount(2000);  // 2,000 unused: no longer more than the step
  EXPECT_EQ(array.Capacity(), 4000u);
  // 4,000-1,999=2,001 unused exceeds the shrink step 2,000, so the capacity is cut to 1,999 and
  // the step doubles to 4,000.
  array.Delete(0);
  EXPECT_EQ(array.Capacity(), 1999u);
  // Emptying frees the reserve and puts both steps back to the initial 1,000.
  array.SetCount(0);
  EXPECT_EQ(array.Capacity(), 0u);
  array.Append(1);
  EXPECT_EQ(array.Capacity(), 2000u);  // the first growth again
}

TEST(QzStepArrayTest, TheLogsEntryListRestartsWithSmallerStepsAfterClearing) {
  TqzStepArray<int32_t> array(1000, 10000, 100);
  array.Append(1);
  EXPECT_EQ(array.Capacity(), 2000u);
  // After Clear both steps restart at the reset step 100, which doubles to 200 on the next growth.
  array.Clear();
  array.Append(1);
  EXPECT_EQ(array.Capacity(), 200u);
}

TEST(QzIntArrayTest, InsertDeleteMoveAndCopies) {
  TqzIntArray a(4, 64);
  for (int32_t v : {10, 20, 30, 40, 50}) a.Append(v);
  a.Insert(1, 15);
  a.Delete(4);  // 40
  EXPECT_EQ(a.ToIntegerArray(), (TIntegerArray{10, 15, 20, 30, 50}));
  // Moving forward rotates the entries between 0 and 3 left by one. Moving 4 back to 1 rotates
  // that range right.
  a.Move(0, 3);
  EXPECT_EQ(a.ToIntegerArray(), (TIntegerArray{15, 20, 30, 10, 50}));
  a.Move(4, 1);
  EXPECT_EQ(a.ToIntegerArray(), (TIntegerArray{15, 50, 20, 30, 10}));
  EXPECT_TRUE(a.Contains(30));
  EXPECT_FALSE(a.Contains(40));
  int32_t out[2] = {};
  a.CopyRange(2, 2, out);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[1], 30);
  // b starts with steps of 1 and its own entry 99, which CopyFrom replaces entirely.
  TqzIntArray b(1, 1);
  b.Append(99);
  b.CopyFrom(a);
  EXPECT_EQ(b.ToIntegerArray(), a.ToIntegerArray());
}

TEST(QzSortedIntArrayTest, KeepsKeysSortedAndFindsValues) {
  TqzSortedIntArray s;
  // Out-of-order inserts make each Search pick a middle position.
  for (int32_t k : {50, 10, 40, 20, 30}) s.Insert(k, k * 100);
  for (int32_t i = 0; i < s.Count(); ++i) EXPECT_EQ(s.KeyAt(i), (i + 1) * 10);
  EXPECT_EQ(s.Find(40), 4000);
  EXPECT_EQ(s.Find(35), -1);
  bool found = true;
  // 35 falls after 30 at position 2, so it would be inserted at 3.
  EXPECT_EQ(s.Search(35, found), 3);
  EXPECT_FALSE(found);
  EXPECT_EQ(s.Search(50, found), 4);
  EXPECT_TRUE(found);
  s.Delete(10);
  EXPECT_EQ(s.Find(10), -1);
  EXPECT_EQ(s.KeyAt(0), 20);
}

TEST(QzSortedIntArrayTest, DeleteMessages) {
  TqzSortedIntArray s;
  try {
    s.Delete(3);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TqzSortedIntArray.Delete - no elements in array!");
  }
  s.Insert(1, 11);
  s.Insert(5, 55);
  try {
    s.Delete(7);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TqzSortedIntArray.Delete - element not found, key = 7, itemCount = 2!");
  }
  // The last entry is not taken in place of a missing key.
  s.Delete(1);
  try {
    s.Delete(9);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TqzSortedIntArray.Delete - element not found, key = 9, itemCount = 1!");
  }
  // The failed deletes left the remaining entry in place.
  EXPECT_EQ(s.Find(5), 55);
}

TEST(QzBLOBArraysTest, ClearingAnEntryKeepsPlainSizeAndCrcButDropsTheParts) {
  TqzBLOBHeadersArray headers;
  headers.SetCount(3);
  // Three headers are the first growth: the step 1,000 doubles to 2,000.
  EXPECT_EQ(headers.Capacity(), 2000u);
  TBLOBHeader& h = headers.Header(1);
  h = TBLOBHeader{2, 96, 1024, 900, {4, 'a', 'b', 'c', 'd'}, {}};
  const TBLOBPart parts[] = {{7, 1}, {20, 1}};
  headers.Parts(1).AppendParts(parts);
  EXPECT_EQ(headers.Parts(1).BlockTotal(), 2);
  headers.ClearEntry(1);
  EXPECT_EQ(h.PartsCount, 0);
  EXPECT_EQ(h.PartsOffset, 0);
  EXPECT_EQ(h.StoredSize, 0);
  EXPECT_EQ(h.PlainSize, 900);
  EXPECT_EQ(h.Crc[1], 'a');
  EXPECT_EQ(headers.Parts(1).Count(), 0);
}

TEST(QzBLOBArraysTest, PartsGrowOneAtATime) {
  TqzBLOBPartsArray parts;
  for (int32_t i = 0; i < 4; ++i) {
    parts.Append({i * 10, 1});
    EXPECT_EQ(parts.Capacity(), static_cast<size_t>(i + 1));
  }
  parts.Delete(1);
  EXPECT_EQ(parts.Capacity(), 4u);  // one unused is within the step
  // Two entries leave 2 unused, more than the shrink step 1, so the capacity drops to the count.
  // The entries {0,1} and {10,1} are gone.
  parts.Delete(0);
  EXPECT_EQ(parts.Capacity(), 2u);
  EXPECT_EQ(parts[0], (TBLOBPart{20, 1}));
}

}  // namespace
}  // namespace frim

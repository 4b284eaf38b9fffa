/*
 * Checks the sizes TRecordLayout derives: null-flag bytes and padding across field counts, offsets
 * for mixed field types, and the 65,535-byte record-buffer limit. It also checks that headers
 * whose sizes do not fit their types are refused.
 */
#include "engine/tables/record_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/exception.h"

namespace frim {
namespace {

std::vector<TFieldHeader> IntegerFields(int count) {
  std::vector<TFieldHeader> fields;
  for (int i = 0; i < count; ++i) fields.push_back({std::to_string(i), ftInteger, 4, false});
  return fields;
}

TEST(RecordLayoutTest, NullFlagBytesAndOverhead) {
  struct Case {
    int fields;
    bool eight_null_flag_bytes;
    int32_t null_flag_bytes;
    int32_t overhead;
  };
  // 120 fields need 15 flag bytes, and 15 + 17 = 32 fits the minimum; at 121 fields the 16th byte
  // makes the overhead 33. With eight fixed flag bytes, 64 fields is the most allowed.
  const Case cases[] = {
      {0, false, 0, 32},   {1, false, 1, 32},   {8, false, 1, 32},
      {9, false, 2, 32},   {120, false, 15, 32}, {121, false, 16, 33},
      {130, false, 17, 34}, {3, true, 8, 32},   {64, true, 8, 32},
  };
  for (const Case& c : cases) {
    TRecordLayout layout(IntegerFields(c.fields), c.eight_null_flag_bytes);
    EXPECT_EQ(layout.NullFlagBytes(), c.null_flag_bytes) << c.fields;
    EXPECT_EQ(layout.Overhead(), c.overhead) << c.fields;
    EXPECT_EQ(layout.DataSize(), 4 * c.fields);
    EXPECT_EQ(layout.RecordSize(), layout.DataSize() + c.overhead);
  }
  EXPECT_TRUE(TRecordLayout::NullFlagsFixedAtEight(1.23));
  EXPECT_FALSE(TRecordLayout::NullFlagsFixedAtEight(1.24));
  EXPECT_FALSE(TRecordLayout::NullFlagsFixedAtEight(4.5));
}

TEST(RecordLayoutTest, OffsetsFollowStoredSizes) {
  // String(10) takes 11 bytes, WideString(10) 12, a BLOB none.
  TRecordLayout layout({{"Name", ftString, 11, true},
                        {"Wide", ftWideString, 12, false},
                        {"Qty", ftInteger, 4, false},
                        {"Notes", ftMemo, 0, false},
                        {"Day", ftDate, 8, false}});
  // Offsets are running sums 0, 11, 23 and 27; the zero-size memo leaves the date at 27 too. Then
  // D = 35 with one flag byte and overhead 32, giving a record of 67 and the calculated area at 67
  // + 8 = 75.
  const int32_t expected[] = {0, 11, 23, 27, 27};
  for (int i = 0; i < layout.FieldCount(); ++i) EXPECT_EQ(layout.FieldOffset(i), expected[i]) << i;
  EXPECT_EQ(layout.DataSize(), 35);
  EXPECT_EQ(layout.RecordIdOffset(), 35);
  EXPECT_EQ(layout.NullFlagsOffset(), 39);
  EXPECT_EQ(layout.CrcOffset(), 40);
  EXPECT_EQ(layout.RecordSize(), 67);
  EXPECT_EQ(layout.BookmarkOffset(), 67);
  EXPECT_EQ(layout.BookmarkFlagOffset(), 71);
  EXPECT_EQ(layout.CalcFieldsOffset(), 75);
  EXPECT_EQ(layout.RecordBufferSize(10), 85);
  EXPECT_TRUE(layout.IsRecordIdField(5));
  EXPECT_FALSE(layout.IsValidFieldNo(6));
  EXPECT_FALSE(layout.IsValidFieldNo(-1));
}

TEST(RecordLayoutTest, RecordBufferStaysBelow64K) {
  // One field: 32 bytes overhead and 8 bytes of buffer tail.
  auto bytes = [](int32_t size) { return std::vector<TFieldHeader>{{"B", ftBytes, size, false}}; };
  // 65,495 data bytes plus 32 overhead plus 8 tail is exactly 65,535, so one more calculated byte
  // is refused.
  const TRecordLayout largest(bytes(65495));
  EXPECT_EQ(largest.RecordBufferSize(0), 65535);
  EXPECT_THROW(largest.RecordBufferSize(1), Exception);
  EXPECT_THROW(TRecordLayout(bytes(65496)), Exception);
  // Many fields whose sizes would wrap a 16-bit sum.
  std::vector<TFieldHeader> wide(3, {"S", ftString, 30000, false});
  // 30,000 + 30,000 passes; the third field brings the sum to 90,000 and the constructor raises
  // there.
  EXPECT_THROW(TRecordLayout(std::move(wide)), Exception);
  // 100 data bytes, 32 overhead and 8 tail leave 65,395 bytes for calculated fields.
  EXPECT_EQ(TRecordLayout(bytes(100)).RecordBufferSize(65535 - 140), 65535);
}

TEST(RecordLayoutTest, RefusesDamagedHeaders) {
  const std::vector<std::vector<TFieldHeader>> bad = {
      {{"I", ftInteger, 8, false}},      // fixed size does not match the type
      {{"S", ftString, 1, false}},       // no room for a character
      {{"W", ftWideString, 2, false}},
      {{"B", ftBytes, 0, false}},
      {{"L", ftLargeint, -8, false}},
      {{"A", ftAutoInc, 0, false}},      // the record-ID column has no header
      {{"V", ftVarBytes, 10, false}},
  };
  for (const auto& fields : bad) EXPECT_THROW(TRecordLayout{fields}, Exception) << fields[0].Name;
  // Sixty-five fields cannot each get one of the 64 bits in eight flag bytes.
  EXPECT_THROW(TRecordLayout(IntegerFields(65), true), Exception);
}

}  // namespace
}  // namespace frim

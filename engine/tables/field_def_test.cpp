/*
 * Tests for the field rules of the table layer. StoredFieldSize gives the bytes a record slot
 * takes for each type and raises Exception for bad sizes or unsupported types. The type-set
 * predicates sort types into stored, table and indexable sets. BuildFieldDefs turns table headers
 * into dataset field defs, with the record-ID column either appended or left out. The last test
 * checks that stored sizes agree with dataset buffer sizes for every stored type.
 */
#include "engine/tables/field_def.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/dataset/field.h"
#include "engine/platform/exception.h"

namespace frim {
namespace {

TEST(FieldDefTest, StoredSizes) {
  struct Case {
    TFieldType type;
    int32_t declared;
    int32_t stored;
  };
  // String stores one byte over its declared size (10 to 11) and WideString two (10 to 12).
  // Blob-like types take 0 slot bytes, and fixed types ignore the declared size: ftInteger
  // declared 99 still stores 4.
  const Case cases[] = {
      {ftString, 10, 11}, {ftWideString, 10, 12}, {ftBytes, 5, 5},    {ftSmallint, 0, 2},
      {ftInteger, 0, 4},  {ftWord, 0, 2},         {ftBoolean, 0, 2},  {ftFloat, 0, 8},
      {ftCurrency, 0, 8}, {ftBCD, 0, 8},          {ftDate, 0, 8},     {ftTime, 0, 8},
      {ftDateTime, 0, 8}, {ftBlob, 0, 0},         {ftMemo, 0, 0},     {ftGraphic, 0, 0},
      {ftFmtMemo, 0, 0},  {ftLargeint, 0, 8},     {ftInteger, 99, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoredFieldSize(c.type, c.declared), c.stored) << static_cast<int>(c.type);
}

TEST(FieldDefTest, IllegalSizesAndTypes) {
  struct Case {
    TFieldType type;
    int32_t declared;
    const char* message;
  };
  // Both 0 and 70000 are refused for String. The three unsupported types share one message.
  const Case cases[] = {
      {ftString, 0, "Error in TFrimDataManager.CreateTable - illegal string size !"},
      {ftString, 70000, "Error in TFrimDataManager.CreateTable - illegal string size !"},
      {ftWideString, -2, "Error in TFrimDataManager.CreateTable - illegal wide string size !"},
      {ftBytes, 0, "Error in TFrimDataManager.CreateTable - illegal ftBytes size !"},
      {ftVarBytes, 10, "Error in TFrimDataManager.CreateTable - Unsupported DB type!"},
      {ftAutoInc, 0, "Error in TFrimDataManager.CreateTable - Unsupported DB type!"},
      {ftUnknown, 0, "Error in TFrimDataManager.CreateTable - Unsupported DB type!"},
  };
  for (const Case& c : cases) {
    try {
      StoredFieldSize(c.type, c.declared);
      // Reached only when StoredFieldSize returned instead of throwing, so the case fails with its
      // type ordinal.
      ADD_FAILURE() << static_cast<int>(c.type) << " accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(FieldDefTest, TypeSets) {
  for (int t = 0; t <= 26; ++t) {
    const auto type = static_cast<TFieldType>(t);
    // By ordinal, stored types are 1–12, 15–18, 24 and 25. Table types add 14, and indexable types
    // are 1–11, 24 and 25, so ordinals 12 and 15–18 are stored but cannot be indexed.
    const bool stored = (t >= 1 && t <= 12) || (t >= 15 && t <= 18) || t == 24 || t == 25;
    EXPECT_EQ(IsStoredFieldType(type), stored) << t;
    EXPECT_EQ(IsTableFieldType(type), stored || t == 14) << t;
    EXPECT_EQ(IsIndexableFieldType(type), (t >= 1 && t <= 11) || t == 24 || t == 25) << t;
  }
}

TEST(FieldDefTest, FieldDefsShownToDataset) {
  // The headers carry stored sizes, and the defs must give declared sizes back. String 11 becomes
  // 10, WideString 12 becomes 10, Bytes stays 4, and Float and Memo report 0.
  const std::vector<TFieldHeader> headers = {{"Name", ftString, 11, true},
                                             {"Wide", ftWideString, 12, false},
                                             {"Raw", ftBytes, 4, false},
                                             {"Amount", ftFloat, 8, true},
                                             {"Notes", ftMemo, 0, false}};
  struct Case {
    uint8_t visibility;
    int count;
  };
  for (const Case c : {Case{kRecordIdVisible, 6}, Case{kRecordIdHidden, 5}}) {
    TFieldDefs defs;
    // The stale entry shows that BuildFieldDefs empties defs first; otherwise the count would be
    // one higher.
    defs.Add("stale", ftInteger);
    BuildFieldDefs(headers, "RecId", c.visibility, defs);
    ASSERT_EQ(defs.Count(), c.count);
    const int sizes[] = {10, 10, 4, 0, 0};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(defs[i].Name(), headers[i].Name);
      EXPECT_EQ(defs[i].DataType(), headers[i].Type);
      EXPECT_EQ(defs[i].Size(), sizes[i]) << i;
      EXPECT_EQ(defs[i].Required(), headers[i].Required);
      // Field numbers are 1-based, so header i gets FieldNo i + 1.
      EXPECT_EQ(defs[i].FieldNo(), i + 1);
    }
    // Only with kRecordIdVisible is the record-ID column appended, as a sixth, unrequired
    // ftAutoInc def with size 0.
    if (c.count == 6) {
      EXPECT_EQ(defs[5].Name(), "RecId");
      EXPECT_EQ(defs[5].DataType(), ftAutoInc);
      EXPECT_EQ(defs[5].Size(), 0);
      EXPECT_FALSE(defs[5].Required());
      EXPECT_EQ(defs[5].FieldNo(), 6);
    }
  }
}

// The dataset's value buffers and the record slots must agree on every type a
// table stores, or values would be cut or overrun between the two.
TEST(FieldDefTest, RecordSlotsMatchDatasetValueSizes) {
  for (int ordinal = 0; ordinal <= static_cast<int>(ftLargeint); ++ordinal) {
    const auto type = static_cast<TFieldType>(ordinal);
    if (!IsStoredFieldType(type)) continue;
    // Sized types get a declared size of 7 so that the size-dependent paths run; the others use 0.
    const int32_t declared = FieldTypeTraits(type).Sized ? 7 : 0;
    EXPECT_EQ(StoredFieldSize(type, declared), FieldDataSize(type, declared)) << FieldTypeName(type);
    // Round trip: DatasetFieldSize of the stored size must return the declared size, for example
    // String 8 back to 7.
    EXPECT_EQ(DatasetFieldSize({"F", type, StoredFieldSize(type, declared), false}), declared)
        << FieldTypeName(type);
  }
}

}  // namespace
}  // namespace frim

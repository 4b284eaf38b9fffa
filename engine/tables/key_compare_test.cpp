/*
 * Checks TKeyComparer on one record pair per type, both ways round, descending and through key
 * images. It then checks multi-field order with a limit on the field count, partial text, the
 * header that MakeIndexHeader fills, and the errors for fields an index cannot hold. Records come
 * from TTestRecords built with AllTypes().
 */
#include "engine/tables/key_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/tables/field_codec.h"
#include "engine/tables/index_header.h"
#include "engine/tables/test_key_records.h"

namespace frim {
namespace {

using test::TTestRecords;

// The enumerators follow the order of AllTypes(), so each one is the field number of its column.
enum Field { kS, kI, kW, kB, kF, kD, kT, kDT, kWS, kL, kBC, kSI, kC, kBY };

// The 11-byte String holds 10 characters; the 2-byte Boolean has a second byte for the first-byte
// case to write.
std::vector<TFieldHeader> AllTypes() {
  return {{"S", ftString, 11, false},   {"I", ftInteger, 4, false},   {"W", ftWord, 2, false},
          {"B", ftBoolean, 2, false},   {"F", ftFloat, 8, false},     {"D", ftDate, 8, false},
          {"T", ftTime, 8, false},      {"DT", ftDateTime, 8, false}, {"WS", ftWideString, 12, false},
          {"L", ftLargeint, 8, false},  {"BC", ftBCD, 8, false},      {"SI", ftSmallint, 2, false},
          {"C", ftCurrency, 8, false},  {"BY", ftBytes, 4, false}};
}

// In the key fields used here, the second member asks for descending order and the third for
// case-insensitive order, as the expectations show.
IndexHeaderType Index(const TRecordLayout& layout, std::vector<TIndexKeyField> fields,
                      TIndexOptions options = {}) {
  return MakeIndexHeader("X", layout, fields, options);
}

// Writes the raw double, so a DateTime can hold fractional milliseconds that the comparer must
// round.
void SetMSecs(TFieldAccess& r, int field, double msecs) {
  uint8_t raw[8];
  StoreDoubleLE(raw, msecs);
  r.SetFieldData(field, std::span<const uint8_t>(raw));
}

constexpr double kDay = 738000.0 * kMSecsPerDay;  // a day in 2021

// Compares two records through their key images, as a sort does.
int CompareKeyImages(const TKeyComparer& keys, const uint8_t* a, const uint8_t* b) {
  // Built on each call from keys, so the images comparer always matches the comparer that
  // extracts.
  const TKeyComparer images = keys.ForKeyImages();
  std::vector<uint8_t> image_a(static_cast<size_t>(images.RecordSize()));
  std::vector<uint8_t> image_b(image_a.size());
  keys.ExtractKeyImage(a, images, image_a.data());
  keys.ExtractKeyImage(b, images, image_b.data());
  return images.Compare(image_a.data(), image_b.data());
}

TEST(KeyCompare, EveryTypeBothDirections) {
  using Set = std::function<void(TFieldAccess&, uint8_t*)>;
  struct Case {
    const char* what;
    int field;
    Set a;
    Set b;
    int expected;  // ascending
  };
  // A setter that does nothing leaves the field NULL. Each pair differs in one value only, so the
  // ascending result also fixes the swapped and descending results.
  const Case cases[] = {
      {"record IDs", kRecordIdKeyField, [](auto& r, auto*) { r.SetRecordId(7); },
       [](auto& r, auto*) { r.SetRecordId(3); }, 1},
      {"NULL before a value", kI, [](auto&, auto*) {}, [](auto& r, auto*) { r.SetInteger(kI, -100); }, -1},
      {"two NULLs", kI, [](auto&, auto*) {}, [](auto&, auto*) {}, 0},
      {"Integer", kI, [](auto& r, auto*) { r.SetInteger(kI, -5); }, [](auto& r, auto*) { r.SetInteger(kI, 3); }, -1},
      {"Smallint", kSI, [](auto& r, auto*) { r.SetInteger(kSI, 1); }, [](auto& r, auto*) { r.SetInteger(kSI, -1); }, 1},
      {"Word unsigned", kW, [](auto& r, auto*) { r.SetInteger(kW, 65535); }, [](auto& r, auto*) { r.SetInteger(kW, 1); }, 1},
      {"Largeint", kL, [](auto& r, auto*) { r.SetInteger(kL, std::numeric_limits<int64_t>::min()); },
       [](auto& r, auto*) { r.SetInteger(kL, 0); }, -1},
      {"Boolean", kB, [](auto& r, auto*) { r.SetBoolean(kB, false); }, [](auto& r, auto*) { r.SetBoolean(kB, true); }, -1},
      {"Boolean by its first byte", kB,
       [](auto& r, uint8_t* d) {
         r.SetBoolean(kB, false);
         // The field is false and its second byte becomes 1; only the first byte is read, so the
         // pair still compares equal.
         d[r.Layout().FieldOffset(kB) + 1] = 1;
       },
       [](auto& r, auto*) { r.SetBoolean(kB, false); }, 0},
      {"Float", kF, [](auto& r, auto*) { r.SetFloat(kF, 1.5); }, [](auto& r, auto*) { r.SetFloat(kF, 1.25); }, 1},
      {"Currency", kC, [](auto& r, auto*) { r.SetFloat(kC, -0.01); }, [](auto& r, auto*) { r.SetFloat(kC, 0); }, -1},
      {"Float NaN after numbers", kF, [](auto& r, auto*) { r.SetFloat(kF, std::nan("")); },
       [](auto& r, auto*) { r.SetFloat(kF, 1e300); }, 1},
      {"Date", kD, [](auto& r, auto*) { r.SetTimeStamp(kD, {0, 738000}); },
       [](auto& r, auto*) { r.SetTimeStamp(kD, {0, 738001}); }, -1},
      {"Time", kT, [](auto& r, auto*) { r.SetTimeStamp(kT, {1000, 0}); }, [](auto& r, auto*) { r.SetTimeStamp(kT, {999, 0}); }, 1},
      {"DateTime a millisecond apart", kDT, [](auto& r, auto*) { SetMSecs(r, kDT, kDay + 1000); },
       [](auto& r, auto*) { SetMSecs(r, kDT, kDay + 1001); }, -1},
      {"DateTime rounded to the millisecond", kDT, [](auto& r, auto*) { SetMSecs(r, kDT, kDay + 1000.4); },
       [](auto& r, auto*) { SetMSecs(r, kDT, kDay + 999.6); }, 0},
      {"String", kS, [](auto& r, auto*) { r.SetString(kS, "abc"); }, [](auto& r, auto*) { r.SetString(kS, "abd"); }, -1},
      {"String case", kS, [](auto& r, auto*) { r.SetString(kS, "ABC"); }, [](auto& r, auto*) { r.SetString(kS, "abc"); }, 1},
      {"WideString", kWS, [](auto& r, auto*) { r.SetWideString(kWS, u"b"); },
       [](auto& r, auto*) { r.SetWideString(kWS, u"a"); }, 1},
      {"BCD has no order", kBC, [](auto& r, auto*) { r.SetBcd(kBC, 10000); }, [](auto& r, auto*) { r.SetBcd(kBC, 20000); }, 0},
  };
  // Fresh records for each case keep one case's raw writes out of the next.
  for (const Case& c : cases) {
    TTestRecords records(AllTypes());
    TFieldAccess a = records.Add();
    TFieldAccess b = records.Add();
    c.a(a, records.Data(0));
    c.b(b, records.Data(1));
    // The two indexes differ only in the descending member of their one key field.
    const TKeyComparer up(records.Layout(), Index(records.Layout(), {{c.field}}));
    const TKeyComparer down(records.Layout(), Index(records.Layout(), {{c.field, true}}));
    EXPECT_EQ(up.Compare(records.Record(0), records.Record(1)), c.expected) << c.what;
    EXPECT_EQ(up.Compare(records.Record(1), records.Record(0)), -c.expected) << c.what;
    EXPECT_EQ(down.Compare(records.Record(0), records.Record(1)), -c.expected) << c.what << ", descending";
    // The images keep the descending flag, so they must agree with down.Compare.
    EXPECT_EQ(CompareKeyImages(down, records.Record(0), records.Record(1)), -c.expected) << c.what << ", images";
  }
}

TEST(KeyCompare, FieldsInIndexOrderFirstDifferenceDecides) {
  TTestRecords records(AllTypes());
  TFieldAccess a = records.Add();
  TFieldAccess b = records.Add();
  a.SetString(kS, "Smith");
  b.SetString(kS, "SMITH");
  a.SetInteger(kI, 2);
  b.SetInteger(kI, 1);
  // Case-insensitive name, then the number descending.
  const IndexHeaderType h = Index(records.Layout(), {{kS, false, true}, {kI, true}});
  const TKeyComparer keys(records.Layout(), h);
  // Smith and SMITH are equal without case, so the number decides; 2 against 1 gives 1 ascending,
  // and the descending bit turns it into -1.
  EXPECT_EQ(keys.Compare(records.Record(0), records.Record(1)), -1);
  EXPECT_EQ(keys.Compare(records.Record(0), records.Record(1), 1, false), 0);  // first field only
  EXPECT_EQ(CompareKeyImages(keys, records.Record(0), records.Record(1)), -1);
  // With the records swapped, the images give the opposite sign.
  EXPECT_EQ(CompareKeyImages(keys, records.Record(1), records.Record(0)), 1);
  // The all-descending byte reverses every field, whatever its own bit.
  const TKeyComparer all_down(records.Layout(), Index(records.Layout(), {{kS, false, true}, {kI}}, {ixDescending}));
  EXPECT_EQ(all_down.Compare(records.Record(0), records.Record(1)), -1);
}

// Compares the key "Sm" with "Smith". Partial compares only the key's two characters, which are
// equal. The whole text puts the shorter one first.
TEST(KeyCompare, PartialTextComparesOverTheKeyLength) {
  TTestRecords records(AllTypes());
  TFieldAccess key = records.Add();
  TFieldAccess value = records.Add();
  key.SetString(kS, "Sm");
  value.SetString(kS, "Smith");
  key.SetWideString(kWS, u"Sm");
  value.SetWideString(kWS, u"Smith");
  for (int field : {kS, kWS}) {
    const TKeyComparer keys(records.Layout(), Index(records.Layout(), {{field}}));
    EXPECT_EQ(keys.Compare(records.Record(0), records.Record(1), -1, true), 0) << field;
    EXPECT_EQ(keys.Compare(records.Record(0), records.Record(1), -1, false), -1) << field;
    // The value is the shorter text: it comes before the key.
    EXPECT_EQ(keys.Compare(records.Record(1), records.Record(0), -1, true), 1) << field;
  }
}

TEST(IndexHeader, FilledAsAddingAnIndexDoes) {
  TTestRecords records(AllTypes());
  const TRecordLayout& layout = records.Layout();
  const IndexHeaderType h =
      Index(layout, {{kS, false, true}, {kI, true, true}, {layout.FieldCount()}}, {ixUnique});
  // layout.FieldCount() is one past the last field and is stored as kRecordIdKeyField.
  EXPECT_EQ(h.FieldNumbers, (std::vector<int32_t>{kS, kI, kRecordIdKeyField}));
  // Bit i is set when key field i ascends: the name sets bit 0, the descending number leaves bit 1
  // clear, and the record ID sets bit 2.
  EXPECT_EQ(h.AscendingFlags, (std::vector<uint8_t>{0b101}));
  EXPECT_EQ(h.CaseInsensitiveFlags, (std::vector<uint8_t>{0b001}));  // only text keeps the case bit
  EXPECT_EQ(h.Options, 2);
  EXPECT_EQ(h.AllDescending, 0);

  const IndexHeaderType all = Index(layout, {{kS}, {kWS}}, {ixDescending, ixCaseInsensitive});
  // With ixDescending no field keeps an ascending bit, and ixCaseInsensitive sets the case bit of
  // both text fields.
  EXPECT_EQ(all.AscendingFlags, (std::vector<uint8_t>{0}));
  EXPECT_EQ(all.CaseInsensitiveFlags, (std::vector<uint8_t>{0b11}));
  EXPECT_EQ(all.AllDescending, 1);
  EXPECT_EQ(all.AllCaseInsensitive, 1);
  EXPECT_EQ(all.Options, 4 | 8);

  // Nine key fields need two flag bytes.
  std::vector<TIndexKeyField> nine(9, TIndexKeyField{kI});
  // Eight ascending bits fill 0xFF, and the ninth is bit 0 of the second byte.
  EXPECT_EQ(Index(layout, nine).AscendingFlags, (std::vector<uint8_t>{0xFF, 0x01}));
}

TEST(IndexHeader, RefusesFieldsNoIndexCanHold) {
  TTestRecords records({{"BY", ftBytes, 4, false}, {"M", ftMemo, 0, false}});
  // Both Bytes and Memo are refused by MakeIndexHeader with the same message.
  for (int field : {0, 1}) {
    try {
      Index(records.Layout(), {{field}});
      ADD_FAILURE() << field;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Error in TFrimDataManager.InternalAddIndex - unsupported field type!");
    }
  }
  // Field 5 lies outside a two-field layout.
  EXPECT_THROW(Index(records.Layout(), {{5}}), Exception);
  // A header built by hand skips MakeIndexHeader, so the Bytes field reaches the type check in the
  // comparer's constructor.
  IndexHeaderType damaged;
  damaged.Name = "X";
  damaged.FieldNumbers = {0};
  damaged.AscendingFlags = {1};
  damaged.CaseInsensitiveFlags = {0};
  EXPECT_THROW(TKeyComparer(records.Layout(), damaged), Exception);  // e.g. read from a damaged file
}

}  // namespace
}  // namespace frim

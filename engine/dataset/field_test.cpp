/*
 * Tests fields against an in-memory dataset whose rows hold each column's stored bytes. The
 * fixture opens a dataset with one column of each type and appends a record. Each test therefore
 * writes into the insert buffer, and after Post it can compare the bytes Stored() returns. The
 * tests cover native binary forms, BCD rounding, NULL reads, display and edit formats, text
 * parsing and refusal, truncation at character boundaries, BLOB streams, validation and change
 * events, variants, and the field factory.
 */
#include "engine/dataset/field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/bcd_test_cases.h"
#include "engine/dataset/blob_fields.h"
#include "engine/dataset/boolean_field.h"
#include "engine/dataset/date_time_fields.h"
#include "engine/dataset/field_factory.h"
#include "engine/dataset/numeric_fields.h"
#include "engine/dataset/string_fields.h"
#include "engine/dataset/test_memory_dataset.h"
#include "engine/platform/datetime.h"
#include "engine/platform/test_message.h"

namespace frim {
namespace {

using testing::TTestDataSet;

// 2024-03-05 13:45:30.250
constexpr int32_t kDay = 738950;  // days since 0001-01-01, that day being 1
// Milliseconds since midnight: 13*3600000 + 45*60000 + 30*1000 + 250 = 49530250.
constexpr int32_t kMs = 49530250;
const TDateTime kDate = 45356;    // the same day as a TDateTime

// Returns the value's bytes padded with zeros to the slot size. For example, Bytes<int32_t>(kDay,
// 8) gives kDay's four bytes followed by four zeros, the form of a Date in its 8-byte slot.
template <typename T>
std::vector<uint8_t> Bytes(T value, size_t slot = sizeof(T)) {
  std::vector<uint8_t> bytes(slot, 0);
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// One column of every type the layer knows, on an open dataset with one
// record being inserted.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds_ = std::make_unique<TTestDataSet>(std::vector<TTestDataSet::Column>{
        {"S", ftString, 5},    {"W", ftWideString, 10}, {"Sm", ftSmallint}, {"I", ftInteger},
        {"Wd", ftWord},        {"L", ftLargeint},       {"B", ftBoolean},   {"F", ftFloat},
        {"C", ftCurrency},     {"Bcd", ftBCD},          {"D", ftDate},      {"T", ftTime},
        {"DT", ftDateTime},    {"By", ftBytes, 4},      {"M", ftMemo},      {"Bl", ftBlob}});
    ds_->Open();
    // Append leaves the dataset inserting, so every field starts NULL and can be written.
    ds_->Append();
  }

  TField& F(const char* name) { return ds_->FieldByName(name); }
  // The stored bytes of a column of the first record.
  const std::vector<uint8_t>& Stored(int column) { return *ds_->rows.at(0).values.at(column); }

  std::unique_ptr<TTestDataSet> ds_;
};

TEST_F(FieldTest, ValuesTravelInTheNativeRecordForms) {
  // Cut to the 5-byte size: "abcde" plus the terminator makes 6 stored bytes.
  F("S").SetAsString("abcdefg");
  // The é becomes the UTF-16 unit bytes E9 00. Five units plus a 2-byte terminator make 12 bytes.
  F("W").SetAsString("h\xC3\xA9llo");  // "héllo"
  F("Sm").SetAsInteger(-2);
  F("I").SetAsInteger(0x01020304);
  // 65535 fits a Word's unsigned 16 bits, though it would overflow a Smallint.
  F("Wd").SetAsInteger(65535);
  F("L").SetAsLargeInt(int64_t{1} << 40);
  F("B").SetAsBoolean(true);
  F("F").SetAsFloat(1.5);
  F("C").SetAsFloat(-2.25);
  // BCD is stored as int64 units of 1/10000, so 12.3456 becomes 123456.
  F("Bcd").SetAsFloat(12.3456);
  // A date is stored as an int32 day count in an 8-byte slot.
  F("D").SetAsDateTime(kDate);
  // A time is stored as milliseconds since midnight.
  F("T").SetAsDateTime(EncodeTime(13, 45, 30, 250));
  // A DateTime is stored as a double of milliseconds counted from day 1: kDay * 86400000 + kMs.
  F("DT").SetAsDateTime(kDate + EncodeTime(13, 45, 30, 250));
  // Only three of the four bytes are given; the fourth is zero-filled, which is why the read at
  // the end returns four bytes.
  F("By").SetAsString(std::string("\x01\x00\x02", 3));
  ds_->Post();

  EXPECT_EQ(Stored(0), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
  EXPECT_EQ(Stored(1), (std::vector<uint8_t>{'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}));
  EXPECT_EQ(Stored(2), Bytes<int16_t>(-2));
  EXPECT_EQ(Stored(3), Bytes<int32_t>(0x01020304));
  EXPECT_EQ(Stored(4), Bytes<uint16_t>(65535));
  EXPECT_EQ(Stored(5), Bytes<int64_t>(int64_t{1} << 40));
  // A Boolean is stored as a 16-bit 1.
  EXPECT_EQ(Stored(6), Bytes<uint16_t>(1));
  EXPECT_EQ(Stored(7), Bytes<double>(1.5));
  EXPECT_EQ(Stored(8), Bytes<double>(-2.25));
  EXPECT_EQ(Stored(9), Bytes<int64_t>(123456));
  EXPECT_EQ(Stored(10), Bytes<int32_t>(kDay, 8));
  EXPECT_EQ(Stored(11), Bytes<int32_t>(kMs, 8));
  EXPECT_EQ(Stored(12), Bytes<double>(double{kDay} * 86400000.0 + kMs));
  EXPECT_EQ(Stored(13), (std::vector<uint8_t>{1, 0, 2, 0}));

  // And back.
  EXPECT_EQ(F("S").AsString(), "abcde");
  // The wide string is converted back to UTF-8 on reading.
  EXPECT_EQ(F("W").AsString(), "h\xC3\xA9llo");
  EXPECT_EQ(F("Sm").AsInteger(), -2);
  EXPECT_EQ(F("Wd").AsInteger(), 65535);
  EXPECT_EQ(F("L").AsLargeInt(), int64_t{1} << 40);
  EXPECT_TRUE(F("B").AsBoolean());
  EXPECT_DOUBLE_EQ(F("C").AsFloat(), -2.25);
  EXPECT_DOUBLE_EQ(F("Bcd").AsFloat(), 12.3456);
  EXPECT_DOUBLE_EQ(F("D").AsDateTime(), kDate);
  // The tolerances allow for the double conversions from days and milliseconds.
  EXPECT_NEAR(F("T").AsDateTime(), EncodeTime(13, 45, 30, 250), 1e-12);
  EXPECT_NEAR(F("DT").AsDateTime(), kDate + EncodeTime(13, 45, 30, 250), 1e-9);
  EXPECT_EQ(F("By").AsString(), std::string("\x01\x00\x02\x00", 4));
}

TEST_F(FieldTest, BcdValuesRoundToTheStoredUnits) {
  auto& bcd = F("Bcd");
  for (const testing::BcdCase& c : testing::kBcdCases) {
    std::ostringstream value;
    value << std::setprecision(17) << c.value;
    SCOPED_TRACE(value.str());
    // The reset to one unit (0.0001) makes a refused value visible: the stored units must stay 1.
    bcd.SetAsFloat(0.0001);
    if (c.units) {
      bcd.SetAsFloat(c.value);
      ds_->Post();
      EXPECT_EQ(Stored(9), Bytes<int64_t>(*c.units));
      EXPECT_EQ(bcd.AsFloat(), static_cast<double>(*c.units) / 10000);
    } else {
      EXPECT_THROW(bcd.SetAsFloat(c.value), EDatabaseError);
      ds_->Post();
      EXPECT_EQ(Stored(9), Bytes<int64_t>(1));  // the refused value changed nothing
    }
    // Post returns the dataset to browse mode, so Edit is needed before the next case.
    ds_->Edit();
  }
  // The range is the int64 range divided by 10000, because BCD is held as int64 units.
  EXPECT_EQ(testing::MessageOf([&] { bcd.SetAsFloat(1e15); }),
            "1E15 is not a valid value for field 'Bcd'. The allowed range is -922337203685477.5808 to "
            "922337203685477.5807");
}

TEST_F(FieldTest, NullValuesReadAsZeroEmptyAndFalse) {
  // Covers every column, the BLOB ones included.
  for (const auto& f : ds_->Fields()) {
    SCOPED_TRACE(f->FieldName());
    EXPECT_TRUE(f->IsNull());
    EXPECT_TRUE(f->Value().IsNull());
    EXPECT_EQ(f->AsString(), "");
    EXPECT_EQ(f->DisplayText(), "");
    EXPECT_EQ(f->Text(), "");
  }
  // The string column "S" also reads 0 when NULL.
  for (const char* name : {"S", "Sm", "I", "Wd", "L", "F", "C", "Bcd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(F(name).AsInteger(), 0);
    EXPECT_EQ(F(name).AsLargeInt(), 0);
    EXPECT_EQ(F(name).AsFloat(), 0.0);
  }
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("B").AsInteger(), 0);
  EXPECT_EQ(F("D").AsDateTime(), 0.0);
  EXPECT_EQ(F("DT").AsFloat(), 0.0);
}

TEST_F(FieldTest, DisplayFormatsShapeTheDisplayTextOnly) {
  auto& price = static_cast<TFloatField&>(F("F"));
  price.SetDisplayFormat("#########0.00");
  struct Case {
    double value;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{{1234.5, "1234.50"}, {0, "0.00"}, {-3.1, "-3.10"},
                                         {1234567890.125, "1234567890.13"}, {7, "7.00"}}) {
    price.SetAsFloat(c.value);
    EXPECT_EQ(price.DisplayText(), c.shown) << c.value;
  }
  price.SetAsFloat(1234.5);
  // Without an EditFormat, Text shows the plain number and ignores DisplayFormat.
  EXPECT_EQ(price.Text(), "1234.5");  // editing shows the plain number
  price.SetEditFormat("0.000");
  EXPECT_EQ(price.Text(), "1234.500");

  auto& count = static_cast<TIntegerField&>(F("I"));
  count.SetAsInteger(1234567);
  EXPECT_EQ(count.DisplayText(), "1234567");
  count.SetDisplayFormat("#,##0");
  EXPECT_EQ(count.DisplayText(), "1,234,567");

  auto& day = static_cast<TDateField&>(F("D"));
  day.SetAsDateTime(kDate);
  EXPECT_EQ(day.DisplayText(), "3/5/2024");
  day.SetDisplayFormat("dd-mmm-yyyy");
  EXPECT_EQ(day.DisplayText(), "05-Mar-2024");
  // AsString ignores DisplayFormat.
  EXPECT_EQ(day.AsString(), "3/5/2024");

  auto& stamp = static_cast<TDateTimeField&>(F("DT"));
  stamp.SetAsDateTime(kDate + EncodeTime(13, 45, 30, 250));
  stamp.SetDisplayFormat("dd-mmm-yyyy hh:nn");
  EXPECT_EQ(stamp.DisplayText(), "05-Mar-2024 13:45");

  auto& money = static_cast<TFloatField&>(F("C"));
  money.SetAsFloat(1234.5);
  // The currency column shows thousands separators and two decimals without any format being set.
  EXPECT_EQ(money.DisplayText(), "1,234.50");
}

TEST_F(FieldTest, TextIsParsedByTheFieldsTypeAndBadTextIsRefused) {
  struct Case {
    const char* field;
    const char* text;
    const char* reads;  // AsString afterwards, or nullptr when refused
  };
  // " -7 " is trimmed, while "1.5" is not an integer, and "" clears the field. 40000 exceeds
  // Smallint and -1 is below Word. 2^53 + 1 survives, so Largeint text is not parsed through a
  // double. For BCD, the half unit in "1.03125" rounds up to 1.0313, unlike the integer halves
  // below.
  const std::vector<Case> cases = {
      {"I", "12", "12"},      {"I", " -7 ", "-7"},       {"I", "abc", nullptr},  {"I", "1.5", nullptr},
      {"I", "", ""},          {"Sm", "32767", "32767"},  {"Sm", "40000", nullptr}, {"Wd", "-1", nullptr},
      {"L", "9007199254740993", "9007199254740993"},     {"F", "2.5", "2.5"},    {"F", "x", nullptr},
      {"Bcd", "1.03125", "1.0313"},                      {"B", "t", "True"},     {"B", "FALSE", "False"},
      {"B", "1", "True"},     {"B", "maybe", nullptr},   {"D", "3/5/2024", "3/5/2024"},
      {"D", "", ""},          {"S", "xyz", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- '" + c.text + "'");
    try {
      // Some fields may refuse the seed itself, so its failure is ignored.
      F(c.field).SetAsString("1");  // something to see whether a refused text changes it
    } catch (const Exception&) {
    }
    if (c.reads) {
      F(c.field).SetText(c.text);
      EXPECT_EQ(F(c.field).AsString(), c.reads);
    } else {
      // The current value is captured because the seed may have been refused.
      const std::string before = F(c.field).AsString();
      EXPECT_THROW(F(c.field).SetText(c.text), Exception);
      EXPECT_EQ(F(c.field).AsString(), before);
    }
  }
  try {
    F("I").SetAsString("abc");
    ADD_FAILURE() << "text taken as an integer";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value for field 'I'");
  }
  try {
    F("Sm").SetAsInteger(-40000);
    ADD_FAILURE() << "a value beyond the type was stored";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "-40000 is not a valid value for field 'Sm'. The allowed range is -32768 to 32767");
  }
  // Unlike BCD text, a float stored into an integer rounds halves to even: 2.5 gives 2 and 3.5
  // gives 4.
  F("I").SetAsFloat(2.5);  // halves round to even
  EXPECT_EQ(F("I").AsInteger(), 2);
  F("I").SetAsFloat(3.5);
  EXPECT_EQ(F("I").AsInteger(), 4);
}

TEST_F(FieldTest, TextIsCutToTheFieldWithoutSplittingCharacters) {
  // "abcd" takes 4 of the 5 bytes and é needs 2, so é is dropped whole rather than split.
  F("S").SetAsString("abcd\xC3\xA9" "f");  // 'é' would straddle the 5-byte limit
  EXPECT_EQ(F("S").AsString(), "abcd");
  // Three 2-byte characters need 6 bytes; two of them fit in 4.
  F("S").SetAsString("\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(F("S").AsString(), "\xC3\xA9\xC3\xA9");
  F("W").SetAsString("abcdefgh");  // 10 bytes hold five UTF-16 units
  EXPECT_EQ(F("W").AsString(), "abcde");
  // Each emoji is two UTF-16 units, 4 bytes. Ten bytes hold five units, so two pairs fit and the
  // third pair would need six units.
  F("W").SetAsString("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");  // surrogate pairs, 4 bytes each
  EXPECT_EQ(F("W").AsString(), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
}

TEST_F(FieldTest, AStringValueHoldingANulIsRefusedAndAMemoKeepsIt) {
  const std::string with_nul("a\0b", 3);
  for (const char* name : {"S", "W"}) {
    SCOPED_TRACE(name);
    F(name).SetAsString("kept");
    try {
      // The error message shows the NUL escaped as \0.
      F(name).SetValue(Variant(with_nul));
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'a\\0b' is not a valid string value for field '") + name + "'");
    }
    // A lone NUL is refused as well, and the earlier value stays.
    EXPECT_THROW(F(name).SetAsString(std::string(1, '\0')), EDatabaseError);
    EXPECT_EQ(F(name).AsString(), "kept");
  }
  // A memo is a BLOB, so it keeps the embedded NUL.
  F("M").SetAsString(with_nul);
  EXPECT_EQ(F("M").AsString(), with_nul);
}

TEST_F(FieldTest, BlobFieldsGoThroughStreams) {
  auto& memo = static_cast<TMemoField&>(F("M"));
  memo.SetAsString("first line\nsecond line");
  EXPECT_EQ(memo.AsString(), "first line\nsecond line");
  EXPECT_EQ(memo.DisplayText(), "first line\nsecond line");
  // 22 bytes: "first line" (10) + "\n" (1) + "second line" (11).
  EXPECT_EQ(memo.BlobSize(), 22);
  TMemoryStream picture("\x89PNG");
  static_cast<TBlobField&>(F("Bl")).LoadFromStream(picture);
  ds_->Post();
  // First re-reads the stored record, which shows that the memo was posted.
  ds_->First();
  EXPECT_EQ(memo.AsString(), "first line\nsecond line");
  TMemoryStream out;
  static_cast<TBlobField&>(F("Bl")).SaveToStream(out);
  EXPECT_EQ(out.ReadAllAsString(), "\x89PNG");
  // A binary BLOB displays a placeholder, not its content.
  EXPECT_EQ(F("Bl").DisplayText(), "(BLOB)");
  EXPECT_TRUE(F("Bl").Value().IsBytes());

  ds_->Edit();
  memo.Clear();
  EXPECT_TRUE(memo.IsNull());
  ds_->Post();
  // A cleared BLOB stays NULL after posting.
  EXPECT_TRUE(memo.IsNull());
  EXPECT_EQ(memo.AsString(), "");
}

TEST_F(FieldTest, ValidationChangeAndReadOnly) {
  auto& qty = F("I");
  std::vector<int> changes;
  qty.OnValidate = [](TField& f) {
    if (f.AsInteger() < 0) throw EDatabaseError("Quantity cannot be negative");
  };
  qty.OnChange = [&](TField& f) { changes.push_back(f.AsInteger()); };
  qty.SetAsInteger(5);
  // The refused value is put back and OnChange does not run, so changes still holds only 5.
  EXPECT_THROW(qty.SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(qty.AsInteger(), 5);  // the refused value was taken back
  EXPECT_EQ(changes, std::vector<int>{5});

  F("S").SetReadOnly(true);
  try {
    F("S").SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'S' cannot be modified");
  }
}

TEST_F(FieldTest, VariantsCarryTheFieldsNaturalType) {
  F("I").SetValue(Variant(7));
  F("L").SetValue(Variant(8LL));
  // The float field parses the string variant through SetAsString.
  F("F").SetValue(Variant("2.5"));
  // The integer 42 in a string field reads back as the string "42".
  F("S").SetValue(Variant(42));
  F("D").SetValue(Variant::Date(kDate));
  F("B").SetValue(Variant(true));
  EXPECT_EQ(F("I").Value(), Variant(7));
  EXPECT_EQ(F("L").Value().VarType(), varInt64);
  EXPECT_EQ(F("F").Value(), Variant(2.5));
  EXPECT_EQ(F("S").Value(), Variant("42"));
  EXPECT_EQ(F("D").Value(), Variant::Date(kDate));
  EXPECT_EQ(F("B").Value(), Variant(true));
  // A column never written gives a Null variant.
  EXPECT_EQ(F("Sm").Value().VarType(), varNull);
  F("I").SetValue(Variant::Null());
  EXPECT_TRUE(F("I").IsNull());
  // Boolean has no date conversion, so the base accessor raises.
  EXPECT_THROW(F("B").AsDateTime(), EDatabaseError);  // no such conversion
}

TEST(FieldFactoryTest, EveryStorableTypeGetsAFieldOfThatType) {
  for (TFieldType type : {ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
                          ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo,
                          ftFixedChar, ftWideString, ftLargeint}) {
    std::unique_ptr<TField> field = CreateField(type, "X", 10);
    EXPECT_EQ(field->DataType(), type) << FieldTypeName(type);
    // IsBlob must agree with the type's own BLOB classification.
    EXPECT_EQ(field->IsBlob(), IsBlobType(type)) << FieldTypeName(type);
  }
  // ftCursor and ftUnknown have no field class.
  EXPECT_THROW(CreateField(ftCursor, "X"), EDatabaseError);
  EXPECT_THROW(CreateField(ftUnknown, "X"), EDatabaseError);
}

}  // namespace
}  // namespace frim

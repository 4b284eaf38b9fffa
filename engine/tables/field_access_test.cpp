/*
 * Checks TFieldAccess against a fixture of sixteen stored fields plus the record-ID column. The
 * fixture fills its record buffer with 0xAA and then resets it with InitRecord(41), so every test
 * starts from a record with ID 42 and every field NULL. Each test writes through the typed setters
 * or the raw SetFieldData. It then inspects both the getters and the raw slot bytes through the
 * fixture's Slot helper, so each rule of the format is checked at the byte level as well as
 * through the API.
 */
#include "engine/tables/field_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/tables/field_codec.h"

namespace frim {
namespace {

// Field numbers in layout order; kRecordId equals the field count, 16, which the view takes as the
// record-ID column. The sizes noted are declared sizes.
enum Field {
  kName,   // String(10)
  kLong,   // String(20)
  kWide,   // WideString(10)
  kSmall,
  kInt,
  kWord,
  kBool,
  kFloat,
  kMoney,  // Currency
  kBcd,
  kDay,    // Date
  kClock,  // Time
  kStamp,  // DateTime
  kRaw,    // Bytes(4)
  kNotes,  // Memo
  kBig,    // Largeint
  kFieldCount,
  kRecordId = kFieldCount,
};

// A table without an ftAutoInc field: the record ID is still stored behind the data.
class FieldAccessTest : public ::testing::Test {
 protected:
  // Sizes passed here are stored sizes: String 10 and 20 take 11 and 21 bytes, WideString 10 takes
  // 12, and the Memo takes none.
  FieldAccessTest()
      : layout_({{"Name", ftString, 11, false},
                 {"Long", ftString, 21, false},
                 {"Wide", ftWideString, 12, false},
                 {"Small", ftSmallint, 2, false},
                 {"Int", ftInteger, 4, false},
                 {"Word", ftWord, 2, false},
                 {"Bool", ftBoolean, 2, false},
                 {"Float", ftFloat, 8, false},
                 {"Money", ftCurrency, 8, false},
                 {"Bcd", ftBCD, 8, false},
                 {"Day", ftDate, 8, false},
                 {"Clock", ftTime, 8, false},
                 {"Stamp", ftDateTime, 8, false},
                 {"Raw", ftBytes, 4, false},
                 {"Notes", ftMemo, 0, false},
                 {"Big", ftLargeint, 8, false}}),
        record_(layout_.RecordSize(), 0xAA),
        access_(layout_, record_) {
    // Last ID 41, so the record gets 42; the 0xAA fill beforehand lets the first test prove
    // InitRecord rewrote every byte.
    access_.InitRecord(41);
  }

  // Raw view of a field's bytes, used to check what the view left in the record rather than what
  // its getters report.
  const uint8_t* Slot(int field) const { return record_.data() + layout_.FieldOffset(field); }

  // Declaration order matters: members are built in this order, and access_ holds a reference to
  // layout_ and a span over record_, so both must exist first.
  TRecordLayout layout_;
  std::vector<uint8_t> record_;
  TFieldAccess access_;
};

TEST_F(FieldAccessTest, InitRecordMakesEveryFieldNullAndNumbersIt) {
  for (int f = 0; f < kFieldCount; ++f) EXPECT_TRUE(access_.IsNull(f)) << f;
  EXPECT_EQ(access_.RecordId(), 42);
  // The ID is stored little-endian directly behind the field data, at DataSize().
  EXPECT_EQ(LoadLE<int32_t>(record_.data() + layout_.DataSize()), 42);
  // The record-ID column is never NULL and reads through GetInteger like a numeric field.
  EXPECT_FALSE(access_.IsNull(kRecordId));
  EXPECT_EQ(access_.GetInteger(kRecordId), 42);
  // 16 fields: two null-flag bytes, all set; everything else zero.
  for (int i = 0; i < layout_.RecordSize(); ++i) {
    // Flag bytes are found relative to NullFlagsOffset; at RecordIdOffset the ID's low byte holds
    // 42, and its other three bytes stay zero.
    const int flag_byte = i - layout_.NullFlagsOffset();
    const bool is_flag = flag_byte == 0 || flag_byte == 1;
    const bool is_id = i == layout_.RecordIdOffset();
    EXPECT_EQ(record_[i], is_flag ? 0xFF : is_id ? 42 : 0) << i;
  }
  // The next ID would be INT32_MAX + 1, which does not fit in 32 bits, so InitRecord refuses.
  EXPECT_THROW(access_.InitRecord(std::numeric_limits<int32_t>::max()), Exception);
}

TEST_F(FieldAccessTest, RecordIdColumnIgnoresOrdinaryWrites) {
  uint8_t out[4];
  const uint8_t value[4] = {7, 0, 0, 0};
  // Raw write, typed write and SetNull on the ID column all leave 42 in place; only SetRecordId
  // below changes it.
  access_.SetFieldData(kRecordId, std::span<const uint8_t>(value));
  access_.SetInteger(kRecordId, 9);
  access_.SetNull(kRecordId, true);
  EXPECT_TRUE(access_.GetFieldData(kRecordId, out));
  EXPECT_EQ(LoadLE<int32_t>(out), 42);
  access_.SetRecordId(7);  // restructuring keeps the old IDs
  EXPECT_EQ(access_.GetInteger(kRecordId), 7);
}

TEST_F(FieldAccessTest, NullFlagBits) {
  // Field n uses bit n % 8 of flag byte n / 8, so field 10 is byte 1, bit 2, mask 0x04; writing a
  // value clears its bit.
  access_.SetInteger(kInt, 1);    // field 4: byte 0, bit 4
  access_.SetBoolean(kBool, 1);   // field 6: byte 0, bit 6
  access_.SetDateTime(kDay, 1);   // field 10: byte 1, bit 2
  EXPECT_EQ(record_[layout_.NullFlagsOffset()], 0xFF & ~0x10 & ~0x40);
  EXPECT_EQ(record_[layout_.NullFlagsOffset() + 1], 0xFF & ~0x04);
}

// Values that make a field NULL when written in their stored form; the data
// bytes of the slot stay as they were.
TEST_F(FieldAccessTest, WritesThatMeanNull) {
  struct Case {
    int field;
    std::vector<uint8_t> value;
  };
  // day_part_zero is one ms short of a day, so it splits as day 0 and means NULL; just_one_day is
  // 0.4 ms short and rounds to day 1, time 0.
  std::vector<uint8_t> day_part_zero(8), just_one_day(8);
  StoreDoubleLE(day_part_zero.data(), kMSecsPerDay - 1.0);
  StoreDoubleLE(just_one_day.data(), kMSecsPerDay * 1.0 - 0.4);  // rounds to day 1
  // The cases are empty text, text ending at a leading zero byte, a first UTF-16 unit of 0, a Date
  // whose first four bytes (the day) are 0 while the rest are not, and a DateTime whose day part
  // rounds to 0.
  const Case cases[] = {
      {kName, {}},
      {kName, {0, 'a', 'b'}},
      {kWide, {0, 0, 'a', 0}},
      {kDay, {0, 0, 0, 0, 9, 9, 9, 9}},
      {kStamp, day_part_zero},
  };
  for (const Case& c : cases) {
    // The same eight bytes serve as the prior value for every field type; the ASSERT confirms each
    // one left the field non-NULL, so the next write is a real change.
    access_.SetFieldData(c.field, std::span<const uint8_t>(just_one_day));  // some non-NULL value
    ASSERT_FALSE(access_.IsNull(c.field)) << c.field;
    // Snapshot of the slot, so the NULL write can be shown not to touch the data bytes.
    const std::vector<uint8_t> before(Slot(c.field), Slot(c.field) + layout_.Field(c.field).Size);
    access_.SetFieldData(c.field, std::span<const uint8_t>(c.value));
    EXPECT_TRUE(access_.IsNull(c.field)) << c.field;
    // An empty output span only asks whether a value is present; nothing is copied.
    EXPECT_FALSE(access_.GetFieldData(c.field, {})) << c.field;
    EXPECT_EQ(std::vector<uint8_t>(Slot(c.field), Slot(c.field) + before.size()), before);
  }
  // Passing no value at all makes any type NULL, including Bytes and a BLOB.
  for (int f : {kInt, kBig, kRaw, kNotes}) {
    access_.SetFieldData(f, std::span<const uint8_t>(just_one_day));
    access_.SetFieldData(f, std::nullopt);
    EXPECT_TRUE(access_.IsNull(f)) << f;
  }
  EXPECT_EQ(access_.GetString(kName), std::nullopt);
  access_.SetString(kName, "");
  EXPECT_EQ(access_.GetString(kName), std::nullopt);
  // TTimeStamp lists Time before Date, so {0, 0} is day 0 at midnight: NULL for a Date field,
  // which keeps only the day.
  access_.SetTimeStamp(kDay, {0, 0});
  EXPECT_EQ(access_.GetDateTime(kDay), std::nullopt);
  access_.SetTimeStamp(kClock, {0, 0});  // midnight is a time, not NULL
  // A Time field reads as the fraction of a day, here 0.0.
  EXPECT_EQ(access_.GetDateTime(kClock), 0.0);
}

// A record read from a file may carry day 0 with its null flag clear.
TEST_F(FieldAccessTest, StoredDayZeroReadsAsNull) {
  uint8_t out[8];
  for (int f : {kDay, kStamp}) {
    // Clearing the flag without a write leaves day 0 in the slot, as a record from a file might
    // hold.
    access_.SetNull(f, false);  // the slot still holds zeros from InitRecord
    EXPECT_FALSE(access_.GetFieldData(f, out)) << f;
    EXPECT_EQ(access_.GetTimeStamp(f), std::nullopt) << f;
  }
  // 86,400,000 − 0.4 ms rounds to day 1, time 0, so the value is present.
  StoreDoubleLE(record_.data() + layout_.FieldOffset(kStamp), kMSecsPerDay - 0.4);
  EXPECT_TRUE(access_.GetFieldData(kStamp, out));  // rounds up to day 1
}

TEST_F(FieldAccessTest, StringsAreUtf8CutAtWholeCharacters) {
  struct Case {
    int field;
    std::string written;
    std::string read;
  };
  const std::string zoe = "Zo\xC3\xAB M\xC3\xBCller";  // "Zoë Müller", 12 bytes
  // kName holds 10 bytes of text. The 12-byte name cut after the second l is exactly 10 bytes.
  // ab€€€ is 11 bytes, and a third € would need bytes 9 to 11, so the text stops at 8. An embedded
  // zero byte ends the text.
  const Case cases[] = {
      {kLong, zoe, zoe},
      {kName, zoe, "Zo\xC3\xAB M\xC3\xBCll"},  // exactly 10 bytes
      {kName, "0123456789abc", "0123456789"},
      {kName, "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "ab\xE2\x82\xAC\xE2\x82\xAC"},  // "ab€€€"
      {kName, std::string("xy\0z", 4), "xy"},
  };
  for (const Case& c : cases) {
    // A longer value first fills the slot, so any bytes left over from it would show in the read.
    access_.SetString(c.field, "a much longer value than the field holds");
    access_.SetString(c.field, c.written);
    EXPECT_EQ(access_.GetString(c.field), c.read) << c.written;
    // Raw reads give the whole slot, zero-terminated.
    std::vector<uint8_t> out(layout_.Field(c.field).Size, 0xEE);
    ASSERT_TRUE(access_.GetFieldData(c.field, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), c.read);
    EXPECT_EQ(out.back(), 0);
  }
  // Raw writes follow the same rules.
  const std::string raw = "Zo\xC3\xAB M\xC3\xBCller";
  // The raw write cuts the 12-byte text at the same 10 bytes as SetString.
  access_.SetFieldData(kName, std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
  EXPECT_EQ(access_.GetString(kName), "Zo\xC3\xAB M\xC3\xBCll");
}

TEST_F(FieldAccessTest, WideStrings) {
  struct Case {
    std::u16string written;
    std::u16string read;
  };
  // kWide holds (12 − 2) / 2 = 5 units. abcdefg is cut to 5. abcd plus a surrogate pair needs 6
  // units, and only half the pair would fit, so just abcd stays. abc plus the pair is exactly 5.
  const Case cases[] = {
      {u"abc", u"abc"},
      {u"abcdefg", u"abcde"},              // 10 bytes of characters = 5 units
      {u"abcd\U0001F600", u"abcd"},        // the pair does not fit whole
      {u"abc\U0001F600", u"abc\U0001F600"},
  };
  for (const Case& c : cases) {
    // Five units of z fill the field, so leftovers from an earlier value would be seen.
    access_.SetWideString(kWide, u"zzzzz");
    access_.SetWideString(kWide, c.written);
    EXPECT_EQ(access_.GetWideString(kWide), c.read);
  }
  // Raw text ends at the first zero unit; the x after it is ignored.
  const uint8_t raw[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  access_.SetFieldData(kWide, std::span<const uint8_t>(raw));
  EXPECT_EQ(access_.GetWideString(kWide), u"hi");
  // After h and i the rest of the 12-byte slot is zero, so the write cleared the units left by the
  // loop's last value.
  EXPECT_EQ(std::memcmp(Slot(kWide), "h\0i\0\0\0\0\0\0\0\0\0", 12), 0);
}

TEST_F(FieldAccessTest, IntegerRanges) {
  struct Case {
    int field;
    int64_t value;
    bool fits;
  };
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  // Bounds: Smallint is signed 16-bit, Word is 0 to 65535, Integer is signed 32-bit, and Largeint
  // takes the full int64 range.
  const Case cases[] = {
      {kSmall, 32767, true},      {kSmall, -32768, true},    {kSmall, 32768, false},
      {kWord, 65535, true},       {kWord, -1, false},        {kInt, -2147483648LL, true},
      {kInt, 2147483648LL, false}, {kBig, kMin64, true},
  };
  for (const Case& c : cases) {
    // A known value goes in first, so a refused write can be shown to leave it unchanged.
    access_.SetInteger(c.field, 5);
    if (c.fits) {
      access_.SetInteger(c.field, c.value);
      EXPECT_EQ(access_.GetInteger(c.field), c.value);
    } else {
      EXPECT_THROW(access_.SetInteger(c.field, c.value), Exception) << c.value;
      EXPECT_EQ(access_.GetInteger(c.field), 5);
    }
  }
}

TEST_F(FieldAccessTest, BooleanTrueHasOneStoredForm) {
  // Any non-zero stored form reads as true and is rewritten as the bytes 1, 0.
  const std::vector<std::vector<uint8_t>> trues = {{1, 0}, {0xFF, 0xFF}, {0, 1}};
  for (const auto& value : trues) {
    access_.SetFieldData(kBool, std::span<const uint8_t>(value));
    EXPECT_EQ(access_.GetBoolean(kBool), true);
    EXPECT_EQ(Slot(kBool)[0], 1);
    EXPECT_EQ(Slot(kBool)[1], 0);
  }
  access_.SetBoolean(kBool, false);
  EXPECT_EQ(access_.GetBoolean(kBool), false);
}

TEST_F(FieldAccessTest, NumbersRoundTrip) {
  // A float written to a BCD field is kept as the value times 10,000: 12.3456 becomes 123456 in
  // the slot, little-endian.
  access_.SetFloat(kBcd, 12.3456);
  EXPECT_EQ(access_.GetFloat(kBcd), 12.3456);
  EXPECT_EQ(access_.GetBcd(kBcd), 123456);
  EXPECT_EQ(LoadLE<int64_t>(Slot(kBcd)), 123456);
  // Scaled −5 reads back as −0.0005.
  access_.SetBcd(kBcd, -5);
  EXPECT_EQ(access_.GetFloat(kBcd), -0.0005);
  access_.SetFloat(kMoney, 1234.56);
  EXPECT_EQ(access_.GetFloat(kMoney), 1234.56);
  access_.SetFloat(kFloat, -1e-300);
  EXPECT_EQ(LoadDoubleLE(Slot(kFloat)), -1e-300);
  const uint8_t bytes[] = {1, 2};
  // Two bytes written into a four-byte field are padded with two zeros; five bytes raise.
  access_.SetBytes(kRaw, bytes);
  EXPECT_EQ(access_.GetBytes(kRaw), (std::vector<uint8_t>{1, 2, 0, 0}));
  const uint8_t too_many[] = {1, 2, 3, 4, 5};
  EXPECT_THROW(access_.SetBytes(kRaw, too_many), Exception);
}

TEST_F(FieldAccessTest, DatesAndTimes) {
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 10, 123);
  const TTimeStamp stamp = DateTimeToTimeStamp(when);
  // 13:45:10.123 is 13 × 3,600,000 + 45 × 60,000 + 10,123 = 49,510,123 ms.
  ASSERT_EQ(stamp.Time, ((13 * 60 + 45) * 60 + 10) * 1000 + 123);

  access_.SetDateTime(kStamp, when);
  // The DateTime slot is a double: day × 86,400,000 + ms.
  EXPECT_EQ(LoadDoubleLE(Slot(kStamp)), stamp.Date * 86400000.0 + stamp.Time);
  const std::optional<TDateTime> read = access_.GetDateTime(kStamp);
  ASSERT_TRUE(read);
  int y, mo, d, h, mi, s, ms;
  DecodeDate(*read, y, mo, d);
  DecodeTime(*read, h, mi, s, ms);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
            (std::vector<int>{2024, 3, 5, 13, 45, 10, 123}));

  // Date keeps the day number, Time the milliseconds; the other 4 bytes are zero.
  access_.SetDateTime(kDay, when);
  access_.SetDateTime(kClock, when);
  EXPECT_EQ(LoadLE<int32_t>(Slot(kDay)), stamp.Date);
  EXPECT_EQ(LoadLE<int32_t>(Slot(kDay) + 4), 0);
  EXPECT_EQ(LoadLE<int32_t>(Slot(kClock)), stamp.Time);
  EXPECT_EQ(access_.GetDateTime(kDay), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(*access_.GetDateTime(kClock), EncodeTime(13, 45, 10, 123));
  // 0001-01-01 is stored as day 1.
  access_.SetDateTime(kDay, EncodeDate(1, 1, 1));
  EXPECT_EQ(LoadLE<int32_t>(Slot(kDay)), 1);

  // A stored DateTime off by a fraction of a millisecond reads rounded.
  uint8_t raw[8];
  // 0.6 ms past the value rounds up to Time + 1 on read.
  StoreDoubleLE(raw, stamp.Date * 86400000.0 + stamp.Time + 0.6);
  access_.SetFieldData(kStamp, std::span<const uint8_t>(raw));
  const std::optional<TTimeStamp> rounded = access_.GetTimeStamp(kStamp);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->Date, stamp.Date);
  EXPECT_EQ(rounded->Time, stamp.Time + 1);
  // A TDateTime of 1e9 lies beyond the calendar and raises EConvertError.
  EXPECT_THROW(access_.SetDateTime(kStamp, 1e9), EConvertError);
}

TEST_F(FieldAccessTest, MisuseIsRefused) {
  // Three bytes are fewer than kBig's 8 stored bytes, so both the raw read and the raw write
  // refuse.
  uint8_t small[3];
  access_.SetInteger(kBig, 1);
  EXPECT_THROW(access_.GetFieldData(kBig, small), Exception);
  EXPECT_THROW(access_.SetFieldData(kBig, std::span<const uint8_t>(small)), Exception);
  // kRecordId + 1 and −1 are outside 0 .. FieldCount().
  EXPECT_THROW(access_.GetFieldData(kRecordId + 1, {}), Exception);
  EXPECT_THROW(access_.GetFieldData(-1, {}), Exception);
  // Typed calls check the field's type.
  EXPECT_THROW(access_.SetString(kInt, "1"), Exception);
  EXPECT_THROW(access_.GetInteger(kName), Exception);
  EXPECT_THROW(access_.GetDateTime(kFloat), Exception);
  std::vector<uint8_t> short_record(layout_.RecordSize() - 1);
  // A record one byte short is refused when the view is built.
  EXPECT_THROW(TFieldAccess(layout_, short_record), Exception);
}

TEST_F(FieldAccessTest, BlobFieldsOnlyCarryANullFlag) {
  // Image taken before the write, for a byte-by-byte comparison.
  const std::vector<uint8_t> image = record_;
  // For a BLOB even an empty value clears the flag, unlike an empty String, which means NULL.
  access_.SetFieldData(kNotes, std::span<const uint8_t>());
  EXPECT_FALSE(access_.IsNull(kNotes));
  uint8_t out[8] = {};
  EXPECT_TRUE(access_.GetFieldData(kNotes, out));
  // Only the flag changed.
  int differences = 0;
  for (size_t i = 0; i < image.size(); ++i) differences += image[i] != record_[i];
  // Only flag byte 1 changes: field 14 is its bit 6.
  EXPECT_EQ(differences, 1);
}

}  // namespace
}  // namespace frim

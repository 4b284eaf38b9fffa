#include "engine/tables/field_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/platform/exception.h"

namespace frim {
namespace {

TEST(FieldCodecTest, Utf8CutKeepsWholeCharacters) {
  const std::string zoe = "Zo\xC3\xAB M\xC3\xBCller";  // "Zoë Müller", 12 bytes
  const std::string euro = "a\xE2\x82\xAC";            // "a€": 1 + 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80!";       // U+1F600 then "!"
  struct Case {
    std::string text;
    size_t max;
    size_t fit;
  };
  const Case cases[] = {
      {zoe, 12, 12}, {zoe, 100, 12}, {zoe, 4, 4}, {zoe, 3, 2}, {zoe, 7, 6}, {zoe, 6, 6},
      {euro, 3, 1},  {euro, 2, 1},   {euro, 1, 1}, {emoji, 3, 0}, {emoji, 4, 4}, {"", 0, 0},
      // Not UTF-8 (Latin-1 bytes, stray continuation bytes): cut as plain bytes.
      {"\xE9t\xE9", 2, 2}, {"\x80\x80\x80\x80\x80", 3, 3}, {"a\xC3\xAB\x80\x80", 4, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8FitLength(c.text, c.max), c.fit) << c.text << " " << c.max;
}

TEST(FieldCodecTest, Utf16CutKeepsSurrogatePairs) {
  const std::u16string text = u"ab\U0001F600c";  // a, b, high, low, c
  const size_t expected[] = {0, 1, 2, 2, 4, 5, 5};
  for (size_t max = 0; max < std::size(expected); ++max)
    EXPECT_EQ(Utf16FitLength(text, max), expected[max]) << max;
}

TEST(FieldCodecTest, MSecsSplitRoundsToNearestMillisecond) {
  struct Case {
    double msecs;
    int32_t date;
    int32_t time;
  };
  const Case cases[] = {
      {86400000.0, 1, 0},
      {86400000.0 * 738950 + 49510123.4, 738950, 49510123},
      {86400000.0 * 738950 + 49510123.6, 738950, 49510124},
      {86400000.0 * 2 - 0.4, 2, 0},  // rounds up into the next day
      {86399999.0, 0, 86399999},
      {-1.0, -1, 86399999},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {std::numeric_limits<double>::infinity(), 0, 0},
      {1e300, 0, 0},
  };
  for (const Case& c : cases) {
    const TTimeStamp stamp = MSecsToTimeStamp(c.msecs);
    EXPECT_EQ(stamp.Date, c.date) << c.msecs;
    EXPECT_EQ(stamp.Time, c.time) << c.msecs;
  }
  EXPECT_EQ(TimeStampToMSecs({49510123, 738950}), 86400000.0 * 738950 + 49510123);
}

TEST(FieldCodecTest, BcdIsScaledCurrency) {
  EXPECT_EQ(CurrencyToBcd(12.3456), 123456);
  EXPECT_EQ(BcdToCurrency(123456), 12.3456);
  EXPECT_EQ(CurrencyToBcd(-12.3456), -123456);
  EXPECT_EQ(CurrencyToBcd(1.23456), 12346);
  EXPECT_THROW(CurrencyToBcd(1e16), EConvertError);
  EXPECT_THROW(CurrencyToBcd(std::nan("")), EConvertError);
}

TEST(FieldCodecTest, LittleEndian) {
  uint8_t bytes[8] = {};
  StoreLE<int32_t>(bytes, -2);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(LoadLE<int32_t>(bytes), -2);
  StoreDoubleLE(bytes, 1.0);  // 0x3FF0000000000000
  EXPECT_EQ(bytes[7], 0x3F);
  EXPECT_EQ(bytes[6], 0xF0);
  EXPECT_EQ(LoadDoubleLE(bytes), 1.0);
}

}  // namespace
}  // namespace frim

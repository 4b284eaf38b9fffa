/*
 * Checks the record encodings: the millisecond split of DateTime values, BCD scaling with its
 * shared rounding table, and little-endian byte order.
 */
#include "engine/tables/field_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

#include "engine/dataset/bcd_test_cases.h"
#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"

namespace frim {
namespace {

TEST(FieldCodecTest, MSecsSplitRoundsToNearestMillisecond) {
  struct Case {
    double msecs;
    int32_t date;
    int32_t time;
  };
  // .4 and .6 past 49,510,123 round down and up; 0.4 ms short of day 2 lands on day 2, time 0; −1
  // ms lands on day −1; NaN, infinity and 1e300 give {0, 0}.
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
  // 1e16 × 10,000 = 1e20, which exceeds the int64 range of about 9.22e18.
  EXPECT_THROW(CurrencyToBcd(1e16), EConvertError);
}

TEST(FieldCodecTest, BcdRoundsAsTheBcdFieldDoes) {
  for (const testing::BcdCase& c : testing::kBcdCases) {
    // Cases without units must fail, and the exact message is compared.
    if (c.units) {
      EXPECT_EQ(CurrencyToBcd(c.value), *c.units) << std::setprecision(17) << c.value;
    } else {
      EXPECT_EQ(testing::MessageOf([&] { CurrencyToBcd(c.value); }), "BCD value out of range")
          << std::setprecision(17) << c.value;
    }
  }
}

TEST(FieldCodecTest, LittleEndian) {
  uint8_t bytes[8] = {};
  // −2 is 0xFFFFFFFE, so byte 0 is 0xFE and byte 3 is 0xFF.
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

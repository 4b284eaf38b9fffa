/*
 * Checks that RoundToBcd matches the shared case table at halves and at 64-bit edges, and that
 * BcdToDouble scales back.
 */
#include "engine/dataset/bcd.h"

#include <gtest/gtest.h>

#include <iomanip>

#include "engine/dataset/bcd_test_cases.h"

namespace frim {
namespace {

TEST(BcdTest, RoundsHalvesAwayFromZeroWithin64Bits) {
  for (const testing::BcdCase& c : testing::kBcdCases) {
    EXPECT_EQ(RoundToBcd(c.value), c.units) << std::setprecision(17) << c.value;
  }
  EXPECT_EQ(BcdToDouble(10313), 1.0313);
  EXPECT_EQ(BcdToDouble(-123456), -12.3456);
}

}  // namespace
}  // namespace frim

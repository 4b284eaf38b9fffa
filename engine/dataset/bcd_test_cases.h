#pragma once
// For tests: values and the BCD units they must round to, shared by every
// layer that stores BCD values so that all of them are held to one rule.
// The halves are exact in binary, so the rounding rule alone decides them;
// the largest magnitudes sit at the edges of 64 bits (doubles there are 1/8
// apart).

#include <cstdint>
#include <limits>
#include <optional>

namespace frim::testing {

struct BcdCase {
  double value;
  std::optional<int64_t> units;  // nullopt: does not fit
};

inline constexpr BcdCase kBcdCases[] = {
    {1.03125, 10313},  // 10312.5: half to even would give 10312
    {-1.03125, -10313},
    {0.03125, 313},
    {-0.03125, -313},
    {0.09375, 938},  // 937.5: an odd unit below, rounds up under both rules
    {1.23456, 12346},
    {-1.23454, -12345},
    {922337203685477.5, 9223372036854774784},  // the largest that fits
    {922337203685477.625, std::nullopt},       // would be 2^63
    {-922337203685477.625, std::numeric_limits<int64_t>::min()},
    {-922337203685477.75, std::nullopt},
    {std::numeric_limits<double>::infinity(), std::nullopt},
    {-std::numeric_limits<double>::infinity(), std::nullopt},
    {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
};

}  // namespace frim::testing

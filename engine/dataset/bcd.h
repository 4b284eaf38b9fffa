#pragma once
// BCD values: money with four decimals, held as a 64-bit integer counting
// units of 1/10,000. Fields and the record codec both convert through here,
// so that a value rounds the same whichever layer stores it.

#include <cstdint>
#include <optional>

namespace frim {

inline constexpr int64_t kBcdScale = 10000;

// The value in units of 1/10,000, halves rounded away from zero (1.03125
// gives 10313, -1.03125 gives -10313); nullopt when the value is not finite
// or the result does not fit 64 bits.
std::optional<int64_t> RoundToBcd(double value);

inline double BcdToDouble(int64_t scaled) { return static_cast<double>(scaled) / kBcdScale; }

}  // namespace frim

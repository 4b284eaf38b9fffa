#include "engine/dataset/bcd.h"

#include <cmath>

namespace frim {

std::optional<int64_t> RoundToBcd(double value) {
  // std::round takes halves away from zero whatever the rounding mode.
  const double scaled = std::round(value * kBcdScale);
  // 2^63 is exactly representable; everything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(scaled >= -kLimit && scaled < kLimit)) return std::nullopt;
  return static_cast<int64_t>(scaled);
}

}  // namespace frim

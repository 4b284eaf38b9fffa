/*
 * Converts DateTime slot doubles to and from TTimeStamp by rounding to whole milliseconds and
 * floor-splitting into day and time. It also converts currency doubles to and from BCD's scaled
 * integer, leaving the rounding to RoundToBcd and BcdToDouble.
 */
#include "engine/tables/field_codec.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/platform/exception.h"

namespace frim {

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  // Day numbers must fit 32 bits; anything beyond is a damaged value.
  constexpr double kLimit = static_cast<double>(std::numeric_limits<int32_t>::max()) * kMSecsPerDay;
  if (!std::isfinite(msecs) || std::fabs(msecs) >= kLimit) return {0, 0};
  const int64_t ms = std::llround(msecs);
  // For −1.0 ms: ms = −1, date 0, time −1, which the adjustment below turns into day −1,
  // 86,399,999.
  int64_t date = ms / kMSecsPerDay;
  int64_t time = ms % kMSecsPerDay;
  if (time < 0) {  // floor division for values before day 0
    time += kMSecsPerDay;
    --date;
  }
  // TTimeStamp takes Time first, then Date.
  return {static_cast<int32_t>(time), static_cast<int32_t>(date)};
}

int64_t CurrencyToBcd(double value) {
  const std::optional<int64_t> scaled = RoundToBcd(value);
  // RoundToBcd gives no value when the scaled amount does not fit, for example 1e16.
  if (!scaled) throw EConvertError("BCD value out of range");
  return *scaled;
}

double BcdToCurrency(int64_t scaled) { return BcdToDouble(scaled); }

}  // namespace frim

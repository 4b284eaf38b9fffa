#include "engine/tables/field_codec.h"

#include <cmath>
#include <limits>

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
  int64_t date = ms / kMSecsPerDay;
  int64_t time = ms % kMSecsPerDay;
  if (time < 0) {  // floor division for values before day 0
    time += kMSecsPerDay;
    --date;
  }
  return {static_cast<int32_t>(time), static_cast<int32_t>(date)};
}

int64_t CurrencyToBcd(double value) {
  const double scaled = std::round(value * kBcdScale);
  // 2^63 is exactly representable; everything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(scaled) || scaled >= kLimit || scaled < -kLimit)
    throw EConvertError("BCD value out of range");
  return static_cast<int64_t>(scaled);
}

double BcdToCurrency(int64_t scaled) { return static_cast<double>(scaled) / kBcdScale; }

size_t Utf8FitLength(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  auto is_continuation = [&](size_t i) { return (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80; };
  if (!is_continuation(max_bytes)) return max_bytes;  // the cut falls between characters
  // Walk back to the lead byte of the character the cut falls into.
  size_t lead = max_bytes;
  while (lead > 0 && max_bytes - lead < 3 && is_continuation(lead)) --lead;
  const uint8_t b = static_cast<uint8_t>(text[lead]);
  const size_t length = b >= 0xF0 && b < 0xF8   ? 4
                        : b >= 0xE0 && b < 0xF0 ? 3
                        : b >= 0xC0 && b < 0xE0 ? 2
                                                : 0;
  // Not a lead byte, or the character ends before the cut: not UTF-8 there.
  if (length == 0 || lead + length <= max_bytes) return max_bytes;
  return lead;
}

size_t Utf16FitLength(std::u16string_view text, size_t max_units) {
  if (text.size() <= max_units) return text.size();
  if (max_units > 0) {
    const char16_t last = text[max_units - 1];
    const char16_t next = text[max_units];
    if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) return max_units - 1;
  }
  return max_units;
}

}  // namespace frim

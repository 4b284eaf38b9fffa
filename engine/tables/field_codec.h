#pragma once
// Value encodings of the record: little-endian integers and doubles, the
// Date/Time/DateTime slots, and BCD as a scaled 64-bit currency value.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "engine/dataset/bcd.h"
#include "engine/platform/datetime.h"

namespace frim {

// --- little-endian load/store on raw record bytes ---------------------------

template <typename T>
T LoadLE(const uint8_t* p) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(U{p[i]} << (8 * i));
  return static_cast<T>(v);
}

template <typename T>
void StoreLE(uint8_t* p, T value) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  const U v = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline double LoadDoubleLE(const uint8_t* p) { return std::bit_cast<double>(LoadLE<uint64_t>(p)); }
inline void StoreDoubleLE(uint8_t* p, double v) { StoreLE<uint64_t>(p, std::bit_cast<uint64_t>(v)); }

// --- dates and times ---------------------------------------------------------
// A Date slot holds TTimeStamp.Date (day 1 = 0001-01-01) in its first 4 bytes,
// a Time slot TTimeStamp.Time (ms since midnight); a DateTime slot holds the
// double Date * 86,400,000 + Time.

double TimeStampToMSecs(const TTimeStamp& stamp);
// Rounds to the nearest millisecond before splitting. A value that is not
// finite or lies far outside the calendar gives {0, 0}, which reads as NULL.
TTimeStamp MSecsToTimeStamp(double msecs);

// --- BCD ---------------------------------------------------------------------
// A BCD value is stored as a currency value: a 64-bit integer holding the
// value times 10,000, rounded as the BCD field rounds it.

// Rounds to 4 decimals. Raises EConvertError for a value that does not fit.
int64_t CurrencyToBcd(double value);
double BcdToCurrency(int64_t scaled);

}  // namespace frim

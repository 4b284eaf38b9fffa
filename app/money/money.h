#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brellum {

// An exact decimal amount (a price, a rate, a quantity, a total) with four
// decimal places, kept as a whole number of ten-thousandths. Sums are exact;
// every step that drops digits says how it rounds. The tables keep amounts as
// binary doubles, so FromDouble/ToDouble are the only doors to them.
class Money {
 public:
  static constexpr int kDecimals = 4;
  static constexpr int64_t kScale = 10000;
  // The display format "#########0.00" has room for ten integer digits.
  static constexpr int kMaxIntegerDigits = 10;

  constexpr Money() = default;
  static constexpr Money FromUnits(int64_t units) { return Money(units); }
  static constexpr Money FromCents(int64_t cents) { return Money(cents * 100); }
  static constexpr Money FromInt(int64_t whole) { return Money(whole * kScale); }

  // The decimal a stored double stands for: its shortest round-trip text,
  // rounded half away from zero to four places. Empty for NaN, infinities
  // and values beyond ten integer digits.
  static std::optional<Money> FromDouble(double value);
  // The double nearest to this decimal (what a table field keeps).
  double ToDouble() const;

  // Reads "12", "-3.5", "0.125", ".5", "+7." (a point as decimal separator,
  // no exponent, no grouping). More than four decimals round half away from
  // zero. Empty for anything else, also for more than ten integer digits.
  static std::optional<Money> Parse(std::string_view text);

  // Two decimals, rounded half away from zero: "12.50", "-0.10", "0.00".
  std::string ToText2() const;
  // Rounded half away from zero to whole cents.
  Money RoundedToCents() const;
  // Cut toward zero to whole cents.
  Money TruncatedToCents() const;

  constexpr int64_t Units() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }
  constexpr bool IsNegative() const { return units_ < 0; }

  constexpr Money operator+(Money other) const { return Money(units_ + other.units_); }
  constexpr Money operator-(Money other) const { return Money(units_ - other.units_); }
  constexpr Money operator-() const { return Money(-units_); }
  Money& operator+=(Money other) {
    units_ += other.units_;
    return *this;
  }
  // Spelled out: moc cannot read <compare>.
  constexpr bool operator==(Money other) const { return units_ == other.units_; }
  constexpr bool operator!=(Money other) const { return units_ != other.units_; }
  constexpr bool operator<(Money other) const { return units_ < other.units_; }
  constexpr bool operator<=(Money other) const { return units_ <= other.units_; }
  constexpr bool operator>(Money other) const { return units_ > other.units_; }
  constexpr bool operator>=(Money other) const { return units_ >= other.units_; }

 private:
  constexpr explicit Money(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// A tax rate in percent is accepted from 0 to 100, both ends included.
bool IsValidRate(Money rate);

}  // namespace brellum

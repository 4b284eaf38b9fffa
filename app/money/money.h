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
  // As few decimals as the value needs: "1", "2.5", "0.125".
  std::string ToPlainText() const;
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

// How the taxes of the settings apply to a line: 0, 1 or 2 tax levels, and
// whether the second tax is taken on the net amount (mode 0) or on the net
// amount plus the first tax (any other mode).
struct TaxRules {
  int levels = 2;
  int second_tax_mode = 0;
};

// The amounts of one invoice line. Each step is cut toward zero to whole
// cents, exactly, as the invoices have always been computed:
//   net  = price × quantity
//   tax1 = net × rate1 %                     (no first tax below one level)
//   tax2 = net × rate2 %  or (net + tax1) × rate2 %   (only with two levels)
//   total = net + tax1 + tax2
struct LineAmounts {
  Money net;    // PartialRowTotal
  Money tax1;   // Tax1Amount
  Money tax2;   // Tax2Amount
  Money total;  // RowTotal
};

// Empty when an amount would not fit the ten integer digits of the display
// format (a price × quantity too large for any later sum).
std::optional<LineAmounts> ComputeLine(Money price, Money quantity, Money rate1, Money rate2, TaxRules rules);

}  // namespace brellum

#include "app/money/money.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brellum {
namespace {

constexpr int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

constexpr int64_t kMaxUnits = Pow10(Money::kMaxIntegerDigits) * Money::kScale;  // exclusive

// Divides by a power of ten, rounding half away from zero.
int64_t DivRoundHalfAway(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  const int64_t r = value % divisor;
  if (2 * (r < 0 ? -r : r) >= divisor) return value < 0 ? q - 1 : q + 1;
  return q;
}

// Reads [sign] digits [. digits] [e [sign] digits]; the exponent is only
// for the text a double prints, never for what a user types.
std::optional<Money> ParseDecimal(std::string_view text, bool allow_exponent) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;  // integer and fraction digits, without the point
  int fraction_digits = 0;
  bool seen_point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (seen_point) ++fraction_digits;
      digits += c;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;
  int exponent = 0;
  if (i < text.size() && allow_exponent && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, exponent);
    if (error != std::errc() || end != last) return std::nullopt;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;

  // Value = digits × 10^(exponent − fraction_digits); bring it to units.
  int shift = exponent - fraction_digits + Money::kDecimals;
  size_t first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string::npos) return Money();
  digits.erase(0, first_nonzero);
  // Digits that fall below the fourth decimal decide the rounding only.
  bool round_up = false;
  if (shift < 0) {
    const int drop = -shift;
    if (static_cast<size_t>(drop) > digits.size()) return Money();
    round_up = digits[digits.size() - static_cast<size_t>(drop)] >= '5';
    digits.resize(digits.size() - static_cast<size_t>(drop));
    shift = 0;
  }
  if (digits.size() + static_cast<size_t>(shift) > 18) return std::nullopt;
  int64_t units = 0;
  for (char c : digits) units = units * 10 + (c - '0');
  units *= Pow10(shift);
  if (round_up) ++units;
  if (units >= kMaxUnits) return std::nullopt;
  return Money::FromUnits(negative ? -units : units);
}

}  // namespace

std::optional<Money> Money::FromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return std::nullopt;
  return ParseDecimal(std::string_view(buffer, static_cast<size_t>(end - buffer)), true);
}

double Money::ToDouble() const {
  // The exact decimal text read back is the nearest double.
  const int64_t magnitude = units_ < 0 ? -units_ : units_;
  std::string text = units_ < 0 ? "-" : "";
  text += std::to_string(magnitude / kScale);
  text += '.';
  const std::string fraction = std::to_string(magnitude % kScale);
  text += std::string(static_cast<size_t>(kDecimals) - fraction.size(), '0') + fraction;
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

std::optional<Money> Money::Parse(std::string_view text) { return ParseDecimal(text, false); }

Money Money::RoundedToCents() const { return Money(DivRoundHalfAway(units_, 100) * 100); }

Money Money::TruncatedToCents() const { return Money(units_ / 100 * 100); }

std::string Money::ToText2() const {
  const int64_t cents = DivRoundHalfAway(units_, 100);
  const int64_t magnitude = cents < 0 ? -cents : cents;
  std::string text = cents < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  text += '.';
  const int64_t rest = magnitude % 100;
  if (rest < 10) text += '0';
  text += std::to_string(rest);
  return text;
}

std::string Money::ToPlainText() const {
  const int64_t magnitude = units_ < 0 ? -units_ : units_;
  std::string text = units_ < 0 ? "-" : "";
  text += std::to_string(magnitude / kScale);
  std::string fraction = std::to_string(magnitude % kScale);
  fraction.insert(0, static_cast<size_t>(kDecimals) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += '.' + fraction;
  return text;
}

bool IsValidRate(Money rate) { return rate >= Money() && rate <= Money::FromInt(100); }

namespace {

// a × b (both in units) as whole cents, cut toward zero; `percent` divides
// by 100 more. Products are formed in 128 bits, so nothing is lost before the
// cut. Empty beyond the display format's range.
std::optional<Money> ProductCents(Money a, Money b, bool percent) {
  const __int128 product = static_cast<__int128>(a.Units()) * b.Units();  // units² = 10^-8
  // 10^-8 → cents (10^-2): divide by 10^6; a percentage by 10^8.
  const __int128 divisor = percent ? __int128(100000000) : __int128(1000000);
  const __int128 cents = product / divisor;  // C++ division cuts toward zero
  const __int128 limit = static_cast<__int128>(Pow10(Money::kMaxIntegerDigits)) * 100;
  if (cents >= limit || cents <= -limit) return std::nullopt;
  return Money::FromCents(static_cast<int64_t>(cents));
}

}  // namespace

std::optional<LineAmounts> ComputeLine(Money price, Money quantity, Money rate1, Money rate2, TaxRules rules) {
  LineAmounts line;
  const std::optional<Money> net = ProductCents(price, quantity, false);
  if (!net) return std::nullopt;
  line.net = *net;
  if (rules.levels >= 1) {
    const std::optional<Money> tax1 = ProductCents(line.net, rate1, true);
    if (!tax1) return std::nullopt;
    line.tax1 = *tax1;
  }
  if (rules.levels >= 2) {
    const Money base = rules.second_tax_mode != 0 ? line.net + line.tax1 : line.net;
    const std::optional<Money> tax2 = ProductCents(base, rate2, true);
    if (!tax2) return std::nullopt;
    line.tax2 = *tax2;
  }
  line.total = line.net + line.tax1 + line.tax2;
  if (!Money::FromDouble(line.total.ToDouble())) return std::nullopt;
  return line;
}

}  // namespace brellum

/*
 * Reads, writes and converts the values of integer, floating-point and BCD fields over their
 * native stored form. Text goes through SetAsString, which clears the field on blank input and
 * otherwise parses the trimmed text; integer input then meets in SetAsLargeInt and floating input
 * in SetAsFloat, which both check the range before writing. TFloatField::SetAsFloat checks the
 * range and then calls the StoreFloat hook, so TBCDField changes only the stored form and its
 * AsFloat read-back. Getters read the native value at the width the data type implies and raise
 * when a narrower result cannot hold it.
 */
#include "engine/dataset/numeric_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "engine/dataset/bcd.h"
#include "engine/dataset/db_error.h"
#include "engine/platform/format.h"

namespace frim {
namespace {

bool IsBlankText(const std::string& text) {
  // An empty string counts as blank, because find_first_not_of then returns npos.
  return text.find_first_not_of(" \t") == std::string::npos;
}

// Text typed into an editor often carries blanks at either end.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The storable range of an integer type.
void TypeRange(TFieldType type, int64_t& low, int64_t& high) {
  // Integer, AutoInc and any other type fall to the default and take the 32-bit range.
  switch (type) {
    case ftSmallint:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      break;
    case ftWord:
      low = 0;
      high = std::numeric_limits<uint16_t>::max();
      break;
    case ftLargeint:
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
      break;
    default:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      break;
  }
}

// Marked noreturn because DatabaseError raises, which lets callers skip a return after it.
[[noreturn]] void RangeError(const std::string& value, const TField& field, const std::string& low,
                             const std::string& high) {
  DatabaseError(value + " is not a valid value for field '" + field.DisplayName() + "'. The allowed range is " + low +
                " to " + high);
}

}  // namespace

// ===== TIntegerField =====

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type, 0) {}

int64_t TIntegerField::AsLargeInt() const {
  switch (DataType()) {
    // The number of bytes read follows the data type, so it matches what SetAsLargeInt wrote for
    // that type.
    case ftSmallint: {
      int16_t v;
      ReadNative(v);
      return v;
    }
    case ftWord: {
      uint16_t v;
      ReadNative(v);
      return v;
    }
    case ftLargeint: {
      int64_t v;
      ReadNative(v);
      return v;
    }
    default: {
      int32_t v;
      ReadNative(v);
      return v;
    }
  }
}

int32_t TIntegerField::AsInteger() const {
  const int64_t v = AsLargeInt();
  // Only a Largeint value can fail this check, since every narrower type fits in 32 bits.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    DatabaseError("The value of field '" + DisplayName() + "' does not fit into an Integer");
  }
  return static_cast<int32_t>(v);
}

std::string TIntegerField::AsString() const { return IsNull() ? std::string() : std::to_string(AsLargeInt()); }

std::string TIntegerField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  const std::string& format = FormatFor(display_text);
  const int64_t v = AsLargeInt();
  // A display or edit format is applied through the double form of the value; without one the
  // exact decimal digits are shown.
  return format.empty() ? std::to_string(v) : FormatFloat(format, static_cast<double>(v));
}

Variant TIntegerField::GetAsVariant() const {
  const int64_t v = AsLargeInt();
  switch (DataType()) {
    // The Variant keeps the field's own width, so Smallint and Word values keep their variant
    // types.
    case ftSmallint: return Variant::Smallint(static_cast<int16_t>(v));
    case ftWord: return Variant::Word(static_cast<uint16_t>(v));
    case ftLargeint: return Variant(static_cast<long long>(v));
    default: return Variant(static_cast<int>(v));
  }
}

void TIntegerField::SetAsString(const std::string& value) {
  if (IsBlankText(value)) {
    // Blank input stores NULL instead of raising a parse error.
    Clear();
    return;
  }
  int64_t v;
  // The message shows the text as typed, blanks included, while the parse uses the trimmed text.
  if (!TryStrToInt64(Trimmed(value), v)) InvalidText(value, "integer");
  SetAsLargeInt(v);
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  int64_t low, high;
  TypeRange(DataType(), low, high);
  // Both bounds zero means no bounds of the field's own; otherwise they narrow the type's range.
  // Example: a Smallint with 0 to 100 gives low = max(-32768, 0) = 0 and high = min(32767, 100) =
  // 100.
  if (min_value_ != 0 || max_value_ != 0) {
    low = std::max(low, min_value_);
    high = std::min(high, max_value_);
  }
  if (value < low || value > high) RangeError(std::to_string(value), *this, std::to_string(low), std::to_string(high));
  switch (DataType()) {
    // The range check above has already run, so these narrowing casts cannot wrap.
    case ftSmallint: WriteNative(static_cast<int16_t>(value)); break;
    case ftWord: WriteNative(static_cast<uint16_t>(value)); break;
    case ftLargeint: WriteNative(value); break;
    default: WriteNative(static_cast<int32_t>(value)); break;
  }
}

void TIntegerField::SetAsFloat(double value) {
  // Rounds with the current floating-point rounding mode, halves to even by default, so 2.5 stores
  // 2.
  const double rounded = std::nearbyint(value);
  // 2^63 is the first double beyond int64.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
    int64_t low, high;
    TypeRange(DataType(), low, high);
    RangeError(FloatToStr(value), *this, std::to_string(low), std::to_string(high));
  }
  SetAsLargeInt(static_cast<int64_t>(rounded));
}

// ===== TFloatField =====

double TFloatField::AsFloat() const {
  double v;
  ReadNative(v);
  return v;
}

int64_t TFloatField::AsLargeInt() const {
  const double r = std::nearbyint(AsFloat());
  // Same test as in TIntegerField::SetAsFloat: NaN or a value of 2^63 or more in magnitude raises
  // instead of being cast.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    DatabaseError("The value of field '" + DisplayName() + "' does not fit into a Largeint");
  }
  return static_cast<int64_t>(r);
}

int32_t TFloatField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    DatabaseError("The value of field '" + DisplayName() + "' does not fit into an Integer");
  }
  return static_cast<int32_t>(v);
}

std::string TFloatField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat()); }

std::string TFloatField::GetText(bool display_text) const {
  if (IsNull()) return std::string();
  const double v = AsFloat();
  const std::string& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, v);
  // Currency display falls back to two decimals with thousands separators; editing text keeps the
  // plain form.
  if (display_text && Currency()) return FormatFloat("#,##0.00", v);
  if (precision_ > 0 && precision_ < 15) {
    // Fewer significant digits: round through the exponent form.
    char buffer[64];
    // Example: precision 3 and 1234.5678 print as "1.23e+03", which reads back as 1230.
    std::snprintf(buffer, sizeof buffer, "%.*e", precision_ - 1, v);
    return FloatToStr(std::strtod(buffer, nullptr));
  }
  return FloatToStr(v);
}

Variant TFloatField::GetAsVariant() const {
  return DataType() == ftCurrency ? Variant::Currency(AsFloat()) : Variant(AsFloat());
}

void TFloatField::SetAsString(const std::string& value) {
  if (IsBlankText(value)) {
    Clear();
    return;
  }
  double v;
  if (!TryStrToFloat(Trimmed(value), v)) InvalidText(value, "floating point");
  SetAsFloat(v);
}

void TFloatField::CheckRange(double value) const {
  // Both bounds zero means the range is not checked at all.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)) {
    RangeError(FloatToStr(value), *this, FloatToStr(min_value_), FloatToStr(max_value_));
  }
}

void TFloatField::SetAsFloat(double value) {
  // Checked here, before the StoreFloat hook, so TBCDField keeps this check and only replaces how
  // the value is stored.
  CheckRange(value);
  StoreFloat(value);
}

void TFloatField::StoreFloat(double value) { WriteNative(value); }

// ===== TBCDField =====

double TBCDField::AsFloat() const {
  int64_t scaled;
  // The stored value is a scaled 64-bit integer that BcdToDouble turns back into a double.
  ReadNative(scaled);
  return BcdToDouble(scaled);
}

void TBCDField::StoreFloat(double value) {
  const std::optional<int64_t> scaled = RoundToBcd(value);
  // An empty result from RoundToBcd means the value does not fit the stored form; the message
  // gives the bounds as fixed text.
  if (!scaled) RangeError(FloatToStr(value), *this, "-922337203685477.5808", "922337203685477.5807");
  WriteNative(*scaled);
}

}  // namespace frim

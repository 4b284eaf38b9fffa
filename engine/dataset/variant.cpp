/*
 * Implements Variant's named constructors, conversions, equality and type names. The named
 * factories build through the nearest plain constructor and then overwrite type_. The value
 * therefore sits in int_, float_ or string_ by how it is stored, while type_ keeps the exact code.
 * Conversions branch on that code: integer kinds and boolean read int_, Single, Double, Currency
 * and Date read float_, and strings are parsed. Every other type, Null and arrays among them, ends
 * in CannotConvert, which throws EVariantError naming both types.
 */
#include "engine/dataset/variant.h"

#include <cmath>
#include <limits>

#include "engine/platform/format.h"

namespace frim {
namespace {

// Boolean is not among these, so IsOrdinal excludes it. Conversions add it to the integer path
// where they accept it.
bool IsIntegerType(uint16_t t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord || t == varInt64;
}

// Date counts as floating here, which is why IsNumeric lists the float codes itself to leave Date
// out.
bool IsFloatType(uint16_t t) { return t == varSingle || t == varDouble || t == varCurrency || t == varDate; }

// Only ASCII A-Z are folded. Other bytes, UTF-8 letters included, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::Smallint(int16_t value) {
  Variant v(static_cast<int>(value));
  v.type_ = varSmallint;
  return v;
}

Variant Variant::Byte(uint8_t value) {
  Variant v(static_cast<int>(value));
  v.type_ = varByte;
  return v;
}

Variant Variant::Word(uint16_t value) {
  Variant v(static_cast<int>(value));
  v.type_ = varWord;
  return v;
}

Variant Variant::LongWord(uint32_t value) {
  // A long long is needed because uint32_t values above the int range, such as 4000000000, would
  // not fit the int constructor.
  Variant v(static_cast<long long>(value));
  v.type_ = varLongWord;
  return v;
}

Variant Variant::Single(float value) {
  // The float is stored widened to double. It then equals only a Single built from the same float.
  Variant v(static_cast<double>(value));
  v.type_ = varSingle;
  return v;
}

Variant Variant::Currency(double value) {
  Variant v(value);
  v.type_ = varCurrency;
  return v;
}

Variant Variant::Date(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::Bytes(std::string bytes) {
  Variant v(std::move(bytes));
  v.type_ = varArray | varByte;
  return v;
}

bool Variant::IsNumeric() const { return IsIntegerType(type_) || type_ == varSingle || type_ == varDouble || type_ == varCurrency; }

bool Variant::IsOrdinal() const { return IsIntegerType(type_); }

void Variant::CannotConvert(const char* to) const {
  // For Null read as Int64 this gives "Could not convert variant of type (Null) into type
  // (Int64)".
  throw EVariantError("Could not convert variant of type (" + VarTypeName(type_) + ") into type (" + to + ")");
}

std::string Variant::AsString() const {
  if (type_ == varEmpty) return "";
  if (type_ == varString || IsBytes()) return string_;
  if (type_ == varBoolean) return int_ ? "True" : "False";
  if (IsIntegerType(type_)) return std::to_string(int_);
  // Date must be tested before IsFloatType, which also matches it, or dates would print as plain
  // numbers.
  if (type_ == varDate) return DateTimeToStr(float_);
  if (IsFloatType(type_)) return FloatToStr(float_);
  CannotConvert("String");
}

int64_t Variant::AsInt64() const {
  if (type_ == varEmpty) return 0;
  if (IsIntegerType(type_) || type_ == varBoolean) return int_;
  if (IsFloatType(type_)) {
    // Round to nearest, ties to even, as conversions of money values expect.
    double r = std::nearbyint(float_);
    // The bound is 2^63. The negated test also rejects NaN, which fails every comparison.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) CannotConvert("Int64");
    return static_cast<int64_t>(r);
  }
  if (type_ == varString) {
    int64_t value;
    if (TryStrToInt64(string_, value)) return value;
    double d;
    // Text that is not an integer but reads as a float is rounded by the float path: "2.5" gives
    // 2.
    if (TryStrToFloat(string_, d)) return Variant(d).AsInt64();
  }
  CannotConvert("Int64");
}

int32_t Variant::AsInteger() const {
  // Null and other errors come from AsInt64, so their message names Int64, not Integer.
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) CannotConvert("Integer");
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (type_ == varEmpty) return 0;
  if (IsFloatType(type_)) return float_;
  if (IsIntegerType(type_)) return static_cast<double>(int_);
  if (type_ == varBoolean) return static_cast<double>(int_);
  if (type_ == varString) {
    double d;
    if (TryStrToFloat(string_, d)) return d;
  }
  CannotConvert("Double");
}

bool Variant::AsBoolean() const {
  if (type_ == varEmpty) return false;
  if (type_ == varBoolean || IsIntegerType(type_)) return int_ != 0;
  if (IsFloatType(type_)) return float_ != 0;
  if (type_ == varString) {
    // "true" and "false" match in any letter case. Other text must read as a number, with "0"
    // giving false.
    if (EqualsNoCase(string_, "true")) return true;
    if (EqualsNoCase(string_, "false")) return false;
    double d;
    if (TryStrToFloat(string_, d)) return d != 0;
  }
  CannotConvert("Boolean");
}

TDateTime Variant::AsDateTime() const {
  if (type_ == varEmpty) return 0;
  if (IsFloatType(type_)) return float_;
  if (IsIntegerType(type_)) return static_cast<double>(int_);
  if (type_ == varString) {
    TDateTime d;
    if (TryStrToDateTime(string_, d, CurrentFormatSettings())) return d;
  }
  CannotConvert("Date");
}

// Any variant other than Bytes goes through AsString, so Null and arrays throw here as well.
std::string Variant::AsBytes() const { return IsBytes() ? string_ : AsString(); }

bool Variant::operator==(const Variant& other) const {
  // Types must match first, so Integer 1 differs from Int64 1 and from Double 1.0.
  if (type_ != other.type_) return false;
  // Vector equality compares the sizes, then each pair of elements with this same operator.
  if (IsArray()) return elements_ == other.elements_;
  if (type_ == varString || IsBytes()) return string_ == other.string_;
  if (IsFloatType(type_)) return float_ == other.float_;
  return int_ == other.int_;
}

std::string VarTypeName(uint16_t type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    // Array codes match only as whole values: an array of any other element type is "Unknown".
    case varArray | varVariant: return "Array of Variant";
    case varArray | varByte: return "Array of Byte";
    default: return "Unknown";
  }
}

}  // namespace frim

#pragma once
// Value: the typed value every expression node produces and through which
// statements read and write fields. It holds a field type, a NULL flag and the
// value's bytes in the stored-field encoding:
//   String      8-bit text + terminating zero      WideString  UTF-16 + zero
//   SmallInt/Word 2 bytes, Integer/AutoInc 4, Boolean 1, LargeInt 8
//   Float/Currency double
//   Date        day number (1 = 1 January of year 1) in the first 4 of 8 bytes
//   Time        milliseconds since midnight in the first 4 of 8 bytes
//   DateTime    milliseconds since the start of year 1, as a double
// A new Value is an untyped NULL (type ftUnknown). Copies copy the bytes.
//
// Beside it: the type promotion of binary operations (CommonType), the
// conversions between types (ConvertValue, native errors 2092/2093) and the
// three-way comparison with its NULL codes (CompareValues, native error 25).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dataset/field_type.h"
#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"

namespace frim {

// The platform's floating-point division error.
class EZeroDivide : public Exception {
 public:
  EZeroDivide() : Exception("Floating point division by zero") {}
};

class Value {
 public:
  Value() = default;

  TFieldType Type() const { return type_; }
  bool IsNull() const { return null_; }
  // Bytes of data (0 for NULL).
  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(data_.data()); }

  // NULL of the given type (ftUnknown: untyped).
  void SetNull(TFieldType type = ftUnknown);
  void SetString(std::string_view text);
  void SetWideString(std::u16string_view text);
  void SetSmallInt(int16_t value);
  void SetWord(uint16_t value);
  void SetInteger(int32_t value);
  void SetAutoInc(int32_t value);
  void SetLargeInt(int64_t value);
  void SetBoolean(bool value);
  void SetFloat(double value);
  void SetCurrency(double value);
  void SetDate(int32_t day_number);
  void SetTime(int32_t milliseconds);
  void SetDateTime(double milliseconds);
  // Date, Time or DateTime from a day-time number (0 = 30 December 1899).
  void SetDayTime(TFieldType type, TDateTime value);
  // Raw bytes of any type (BLOB contents among them).
  void SetBytes(TFieldType type, std::string_view bytes);

  // Readers of a non-NULL value of the matching type class.
  std::string_view AsText() const;  // String (without the zero)
  std::u16string AsWide() const;    // WideString
  int64_t AsInt() const;            // SmallInt, Word, Integer, AutoInc, LargeInt, Boolean
  double AsDouble() const;          // Float, Currency
  bool AsBool() const { return AsInt() != 0; }
  int32_t DateDay() const;          // Date
  int32_t TimeMs() const;           // Time
  double DateTimeMs() const;        // DateTime
  // The day-time number of a Date, Time or DateTime.
  TDateTime AsDayTime() const;
  std::string_view Bytes() const { return data_; }

  bool operator==(const Value& other) const {
    return type_ == other.type_ && null_ == other.null_ && data_ == other.data_;
  }

 private:
  template <typename T>
  void SetFixed(TFieldType type, T value, size_t size = sizeof(T));
  template <typename T>
  T GetFixed() const;

  TFieldType type_ = ftUnknown;
  bool null_ = true;
  std::string data_;
};

// The names conversion messages use ("String", "SmallInt", ... "unknown").
const char* TypeDisplayName(TFieldType type);

bool IsIntegerType(TFieldType type);  // SmallInt, Integer, Word, AutoInc, LargeInt
bool IsNumericType(TFieldType type);  // the integers, Float, Currency
bool IsDateType(TFieldType type);     // Date, Time, DateTime
bool IsStringType(TFieldType type);   // String, WideString

// The type both operands of a binary operation are brought to; ftUnknown
// for an incompatible pair. An untyped NULL takes the other side's type.
TFieldType CommonType(TFieldType left, TFieldType right);

// Converts `value` in place to `type`. A NULL only changes its type. Raises
// FTblException 2093 when the value does not convert (bad text, a number out
// of the target's range) and 2092 when no conversion exists for the pair.
void ConvertValue(Value& value, TFieldType type);

enum class TCompareResult : uint8_t { kLess, kEqual, kGreater, kLeftNull, kRightNull, kBothNull };

// Compares two values after bringing them to their common type; incompatible
// types raise FTblException 25. Strings compare by the locale's collation,
// case-sensitively.
TCompareResult CompareValues(const Value& a, const Value& b);

}  // namespace frim

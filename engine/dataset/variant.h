#pragma once
// Variant: a value of one of the dynamic types through which fields,
// parameters, Locate and Lookup exchange values: empty, Null, integers of
// several widths, floating point, currency, date-time, string (UTF-8),
// boolean, bytes, or an array of variants.
//
// VarType() answers the conventional type codes (varInteger = 3, varString =
// 0x100, ...) so that callers can name an unsupported type by its number.
// Conversions follow the process's locale settings; Null cannot be converted
// (EVariantError), Empty converts to 0, "" and false; true converts to 1.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"

namespace frim {

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
  Variant(int value) : type_(varInteger), int_(value) {}
  Variant(long value) : type_(varInt64), int_(value) {}
  Variant(long long value) : type_(varInt64), int_(value) {}
  Variant(double value) : type_(varDouble), float_(value) {}
  Variant(const char* value) : type_(varString), string_(value) {}
  Variant(std::string value) : type_(varString), string_(std::move(value)) {}
  Variant(std::string_view value) : type_(varString), string_(value) {}
  // An array of variants (VarType varArray | varVariant).
  Variant(std::vector<Variant> elements) : type_(varArray | varVariant), elements_(std::move(elements)) {}

  static Variant Null();
  static Variant Smallint(int16_t value);
  static Variant Byte(uint8_t value);
  static Variant Word(uint16_t value);
  static Variant LongWord(uint32_t value);
  static Variant Single(float value);
  static Variant Currency(double value);
  static Variant Date(TDateTime value);
  // Raw bytes (VarType varArray | varByte).
  static Variant Bytes(std::string bytes);
  static Variant Array(std::vector<Variant> elements) { return Variant(std::move(elements)); }

  uint16_t VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  // Null or Empty: no value.
  bool IsClear() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return type_ == (varArray | varVariant); }
  bool IsBytes() const { return type_ == (varArray | varByte); }
  bool IsString() const { return type_ == varString; }
  bool IsNumeric() const;  // integer, floating, currency
  bool IsOrdinal() const;  // integer types, boolean excluded

  const std::vector<Variant>& Elements() const { return elements_; }
  int Count() const { return static_cast<int>(elements_.size()); }
  const Variant& operator[](int index) const { return elements_.at(index); }

  // Conversions; raise EVariantError for Null, arrays and text that does not
  // read as the asked type.
  std::string AsString() const;
  int64_t AsInt64() const;
  int32_t AsInteger() const;  // also refuses values outside 32 bits
  double AsDouble() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // The raw bytes of a Bytes variant, or the text of any other.
  std::string AsBytes() const;

  // Same type and same value (arrays element by element).
  bool operator==(const Variant& other) const;

 private:
  uint16_t type_ = varEmpty;
  int64_t int_ = 0;
  double float_ = 0;
  std::string string_;  // text, or raw bytes
  std::vector<Variant> elements_;

  [[noreturn]] void CannotConvert(const char* to) const;
};

// The name of a type code for messages ("Integer", "String", ...).
std::string VarTypeName(uint16_t type);

}  // namespace frim

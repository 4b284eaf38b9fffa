/*
 * Holds a typed SQL value as a type, a null flag and a raw byte buffer, together with the rules
 * for converting and comparing such values. Fixed-size types are copied bytewise into the buffer;
 * narrow and wide text carry a trailing zero terminator. CommonType looks up the type two operands
 * meet in from a promotion table. ConvertValue moves a value into a target type, raising code 2092
 * for pairs it cannot convert and 2093 for values out of range or unparsable. CompareValues
 * converts both sides to their common type before ordering them, and reports null sides
 * separately.
 */
#include "engine/sql/sql_value.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {

// The buffer is zero-filled to `size` and the value's bytes go to its start, so a 4-byte date or
// time sits in an 8-byte buffer whose upper four bytes are zero.
template <typename T>
void Value::SetFixed(TFieldType type, T value, size_t size) {
  type_ = type;
  null_ = false;
  data_.assign(size, '\0');
  std::memcpy(data_.data(), &value, sizeof(T));
}

template <typename T>
T Value::GetFixed() const {
  T value{};
  // A buffer shorter than T, for example one cleared by SetNull, reads as zero instead of past its
  // end.
  if (data_.size() >= sizeof(T)) std::memcpy(&value, data_.data(), sizeof(T));
  return value;
}

void Value::SetNull(TFieldType type) {
  type_ = type;
  null_ = true;
  data_.clear();
}

void Value::SetString(std::string_view text) {
  type_ = ftString;
  null_ = false;
  data_.assign(text);
  // The terminator makes "ab" take 3 bytes; AsText strips it again.
  data_.push_back('\0');
}

void Value::SetWideString(std::u16string_view text) {
  type_ = ftWideString;
  null_ = false;
  // UTF-16 units plus a two-byte zero terminator: "ab" takes 6 bytes.
  data_.assign((text.size() + 1) * 2, '\0');
  if (!text.empty()) std::memcpy(data_.data(), text.data(), text.size() * 2);
}

void Value::SetSmallInt(int16_t value) { SetFixed(ftSmallint, value); }
void Value::SetWord(uint16_t value) { SetFixed(ftWord, value); }
void Value::SetInteger(int32_t value) { SetFixed(ftInteger, value); }
void Value::SetAutoInc(int32_t value) { SetFixed(ftAutoInc, value); }
void Value::SetLargeInt(int64_t value) { SetFixed(ftLargeint, value); }
// Stored as a single byte, 0 or 1.
void Value::SetBoolean(bool value) { SetFixed(ftBoolean, static_cast<uint8_t>(value ? 1 : 0)); }
void Value::SetFloat(double value) { SetFixed(ftFloat, value); }
void Value::SetCurrency(double value) { SetFixed(ftCurrency, value); }
void Value::SetDate(int32_t day_number) { SetFixed(ftDate, day_number, 8); }
void Value::SetTime(int32_t milliseconds) { SetFixed(ftTime, milliseconds, 8); }
void Value::SetDateTime(double milliseconds) { SetFixed(ftDateTime, milliseconds); }

void Value::SetBytes(TFieldType type, std::string_view bytes) {
  type_ = type;
  null_ = false;
  data_.assign(bytes);
}

void Value::SetDayTime(TFieldType type, TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);  // EConvertError outside years 1..9999
  switch (type) {
    case ftDate:
      SetDate(stamp.Date);
      break;
    case ftTime:
      SetTime(stamp.Time);
      break;
    default:
      // Date and time join into one millisecond count: day 2 with time 1000 gives 2 × kMSecsPerDay
      // + 1000.
      SetDateTime(static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
      break;
  }
}

std::string_view Value::AsText() const {
  if (type_ != ftString || data_.empty()) return {};
  // Any type other than ftString, or an empty buffer, gives an empty view.
  return std::string_view(data_).substr(0, data_.size() - 1);
}

std::u16string Value::AsWide() const {
  if (type_ != ftWideString || data_.size() < 2) return {};
  // The unit count is the buffer size less the terminator, halved: 6 bytes give 2 units.
  std::u16string text((data_.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), data_.data(), text.size() * 2);
  return text;
}

int64_t Value::AsInt() const {
  switch (type_) {
    case ftSmallint:
      return GetFixed<int16_t>();
    case ftWord:
      return GetFixed<uint16_t>();
    case ftInteger:
    case ftAutoInc:
      return GetFixed<int32_t>();
    case ftLargeint:
      return GetFixed<int64_t>();
    case ftBoolean:
      // Any nonzero byte reads as 1.
      return GetFixed<uint8_t>() != 0 ? 1 : 0;
    default:
      return 0;
  }
}

// There is no type check here: the first 8 bytes are read as a double, so callers use it only on
// float, currency or date-time values.
double Value::AsDouble() const { return GetFixed<double>(); }
int32_t Value::DateDay() const { return GetFixed<int32_t>(); }
int32_t Value::TimeMs() const { return GetFixed<int32_t>(); }
double Value::DateTimeMs() const { return GetFixed<double>(); }

TDateTime Value::AsDayTime() const {
  switch (type_) {
    case ftDate:
      // The stored day number counts from a different origin than TDateTime; subtracting
      // kDateDelta moves it to TDateTime's origin.
      return static_cast<double>(DateDay()) - kDateDelta;
    case ftTime:
      return static_cast<double>(TimeMs()) / kMSecsPerDay;
    case ftDateTime: {
      const double ms = DateTimeMs();
      const double days = std::floor(ms / kMSecsPerDay);
      const double fraction = (ms - days * kMSecsPerDay) / kMSecsPerDay;
      const double whole = days - kDateDelta;
      // A TDateTime before its origin keeps the time as a positive fraction of a negative whole
      // day, so whole -1 with fraction 0.25 gives -1.25, not -0.75.
      return whole >= 0 ? whole + fraction : whole - fraction;
    }
    default:
      return 0;
  }
}

const char* TypeDisplayName(TFieldType type) {
  switch (type) {
    case ftString: return "String";
    case ftSmallint: return "SmallInt";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftAutoInc: return "AutoInc";
    case ftWideString: return "WideString";
    case ftLargeint: return "LargeInt";
    default: return "unknown";
  }
}

bool IsIntegerType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}
bool IsNumericType(TFieldType t) { return IsIntegerType(t) || t == ftFloat || t == ftCurrency; }
bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }
bool IsStringType(TFieldType t) { return t == ftString || t == ftWideString; }

namespace {

// Row and column order of the promotion table.
int PromotionIndex(TFieldType t) {
  switch (t) {
    case ftString: return 0;
    case ftSmallint: return 1;
    case ftInteger: return 2;
    case ftWord: return 3;
    case ftBoolean: return 4;
    case ftFloat: return 5;
    case ftCurrency: return 6;
    case ftDate: return 7;
    case ftTime: return 8;
    case ftDateTime: return 9;
    case ftAutoInc: return 10;
    case ftWideString: return 11;
    case ftLargeint: return 12;
    default: return -1;
  }
}

// S String, m SmallInt, I Integer, W Word, B Boolean, F Float, C Currency,
// T DateTime, w WideString, L LargeInt, - incompatible. Row = left operand.
constexpr const char* kPromotion[13] = {
    "SSSSSSSSSSSwS",  // String
    "SmIImFCTTTIwL",  // SmallInt
    "SIIIIFCTTTIwL",  // Integer
    "SmmWWFCTTTmwL",  // Word
    "SmIWBF----IwL",  // Boolean
    "SFFFFFCTTTFwF",  // Float
    "SCCCCCC---CwC",  // Currency
    "STTTTT-TTTTwT",  // Date
    "STTTTT-TTTTwT",  // Time
    "STTTTT-TTTTwT",  // DateTime
    "SIIIIFCTTTIwL",  // AutoInc
    "wwwwwwwwwwwww",  // WideString
    "SLLLLFCTTTLwL",  // LargeInt
};

// All three date columns hold 'T', so any date-type pair meets as DateTime; '-' maps to ftUnknown.
// kPromotion[1][5] is 'F': SmallInt with Float meets as Float.
TFieldType PromotionCode(char c) {
  switch (c) {
    case 'S': return ftString;
    case 'm': return ftSmallint;
    case 'I': return ftInteger;
    case 'W': return ftWord;
    case 'B': return ftBoolean;
    case 'F': return ftFloat;
    case 'C': return ftCurrency;
    case 'T': return ftDateTime;
    case 'w': return ftWideString;
    case 'L': return ftLargeint;
    default: return ftUnknown;
  }
}

[[noreturn]] void CannotConvert(int32_t code, TFieldType from, TFieldType to) {
  // The message receives the two types' display names as its arguments.
  throw FTblException(code, "", {TypeDisplayName(from), TypeDisplayName(to)});
}

// An integer into an integer type or Boolean, refusing values out of range.
void SetIntegerChecked(Value& out, TFieldType from, TFieldType to, int64_t v) {
  // Code 2093 marks an integer out of the target's range: 70000 into SmallInt or -1 into Word.
  auto check = [&](int64_t lo, int64_t hi) {
    if (v < lo || v > hi) CannotConvert(2093, from, to);
  };
  switch (to) {
    case ftSmallint:
      check(INT16_MIN, INT16_MAX);
      out.SetSmallInt(static_cast<int16_t>(v));
      break;
    case ftWord:
      check(0, UINT16_MAX);
      out.SetWord(static_cast<uint16_t>(v));
      break;
    case ftInteger:
      check(INT32_MIN, INT32_MAX);
      out.SetInteger(static_cast<int32_t>(v));
      break;
    case ftAutoInc:
      check(INT32_MIN, INT32_MAX);
      out.SetAutoInc(static_cast<int32_t>(v));
      break;
    // LargeInt takes any int64 unchecked, and Boolean turns any nonzero value into true.
    case ftLargeint:
      out.SetLargeInt(v);
      break;
    case ftBoolean:
      out.SetBoolean(v != 0);
      break;
    default:
      CannotConvert(2092, from, to);
  }
}

// A double rounded to an integer type (half to even, as the platform rounds).
void SetRoundedChecked(Value& out, TFieldType from, TFieldType to, double d) {
  if (to == ftBoolean) {
    out.SetBoolean(d != 0);
    return;
  }
  const double r = std::nearbyint(d);
  // Rejects NaN, infinity and anything outside [-2^63, 2^63); 2^63 itself would overflow the cast
  // to int64.
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
    CannotConvert(2093, from, to);
  }
  SetIntegerChecked(out, from, to, static_cast<int64_t>(r));
}

void SetDayTimeChecked(Value& out, TFieldType from, TFieldType to, double day_time) {
  try {
    out.SetDayTime(to, day_time);
  } catch (const EConvertError&) {
    // Years outside 1..9999 surface as 2093 carrying both type names.
    CannotConvert(2093, from, to);
  }
}

std::string ToText(const Value& v) {
  switch (v.Type()) {
    case ftString:
      return std::string(v.AsText());
    case ftWideString:
      return WideToString(v.AsWide());
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      return std::to_string(v.AsInt());
    case ftBoolean:
      return v.AsBool() ? "true" : "false";
    case ftFloat:
    case ftCurrency:
      return FloatToStr(v.AsDouble());
    case ftDate:
    case ftDateTime:
      return DateTimeToStr(v.AsDayTime());
    case ftTime:
      return TimeToStr(v.AsDayTime());
    case ftMemo:
    case ftFmtMemo:
      return std::string(v.Bytes());
    // Types without a text form, such as blobs, raise 2092.
    default:
      CannotConvert(2092, v.Type(), ftString);
  }
}

void FromText(Value& out, std::string_view text, TFieldType to) {
  const TFieldType from = ftString;
  switch (to) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      int64_t v = 0;
      if (!TryStrToInt64(text, v)) CannotConvert(2093, from, to);
      SetIntegerChecked(out, from, to, v);
      return;
    }
    case ftBoolean:
      // Only "true" in any letter case gives true; "yes" or "1" give false without an error.
      out.SetBoolean(AnsiSameText(text, "true"));
      return;
    case ftFloat:
    case ftCurrency: {
      double d = 0;
      if (!TryStrToFloat(text, d)) CannotConvert(2093, from, to);
      to == ftFloat ? out.SetFloat(d) : out.SetCurrency(d);
      return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // Dates are parsed with the current format settings, so the same text can parse differently
      // under another locale.
      const FormatSettings& settings = CurrentFormatSettings();
      double d = 0;
      const bool ok = to == ftDate   ? TryStrToDate(text, d, settings)
                      : to == ftTime ? TryStrToTime(text, d, settings)
                                     : TryStrToDateTime(text, d, settings);
      if (!ok) CannotConvert(2093, from, to);
      SetDayTimeChecked(out, from, to, d);
      return;
    }
    case ftWideString:
      out.SetWideString(StringToWide(text));
      return;
    default:
      CannotConvert(2092, from, to);
  }
}

}  // namespace

TFieldType CommonType(TFieldType left, TFieldType right) {
  // An unknown type on one side yields the other side's type.
  if (left == ftUnknown) return right;
  if (right == ftUnknown) return left;
  const int row = PromotionIndex(left);
  const int column = PromotionIndex(right);
  // Outside the table only identical types meet: Memo with Memo stays Memo, while Memo with String
  // gives ftUnknown.
  if (row < 0 || column < 0) return left == right ? left : ftUnknown;
  return PromotionCode(kPromotion[row][column]);
}

void ConvertValue(Value& value, TFieldType type) {
  const TFieldType from = value.Type();
  if (from == type) return;
  // A null value is only retyped; no compatibility check applies.
  if (value.IsNull()) {
    value.SetNull(type);
    return;
  }
  // Converting into a separate value leaves `value` untouched when a conversion throws.
  Value out;
  if (type == ftString) {
    out.SetString(ToText(value));
  } else if (from == ftString || from == ftWideString || from == ftMemo || from == ftFmtMemo) {
    const std::string text = ToText(value);
    try {
      FromText(out, text, type);
    } catch (const FTblException& e) {
      // FromText names String as the source; for wide text or a memo, a 2093 is raised again with
      // the real source type, while other errors pass through unchanged.
      if (from == ftString || e.NativeErrorCode() != 2093) throw;
      CannotConvert(2093, from, type);
    }
  } else if (type == ftWideString) {
    out.SetWideString(StringToWide(ToText(value)));
  } else if (IsIntegerType(from) || from == ftBoolean) {
    const int64_t v = value.AsInt();
    if (IsIntegerType(type) || type == ftBoolean) {
      SetIntegerChecked(out, from, type, v);
    } else if (type == ftFloat || type == ftCurrency) {
      // Boolean into Currency is refused even though Boolean into Float is allowed.
      if (from == ftBoolean && type == ftCurrency) CannotConvert(2092, from, type);
      type == ftFloat ? out.SetFloat(static_cast<double>(v)) : out.SetCurrency(static_cast<double>(v));
    } else if (IsDateType(type) && from != ftBoolean) {
      // The integer becomes a TDateTime day count, so 1 is one whole day past the origin.
      SetDayTimeChecked(out, from, type, static_cast<double>(v));
    } else {
      CannotConvert(2092, from, type);
    }
  } else if (from == ftFloat || from == ftCurrency) {
    const double d = value.AsDouble();
    if (IsIntegerType(type) || type == ftBoolean) {
      SetRoundedChecked(out, from, type, d);
    } else if (type == ftFloat) {
      out.SetFloat(d);
    } else if (type == ftCurrency) {
      out.SetCurrency(d);
    } else if (IsDateType(type)) {
      SetDayTimeChecked(out, from, type, d);
    } else {
      CannotConvert(2092, from, type);
    }
  } else if (IsDateType(from)) {
    const double d = value.AsDayTime();
    if (type == ftBoolean) {
      out.SetBoolean(d != 0);
    } else if (IsIntegerType(type)) {
      if (from == ftTime) {
        // A Time's TDateTime is below one day, so it converts to integer 0 whatever its value.
        SetIntegerChecked(out, from, type, 0);
      } else {
        // Date and DateTime round their TDateTime number: 1.75 gives 2.
        SetRoundedChecked(out, from, type, d);
      }
    } else if (type == ftFloat) {
      out.SetFloat(d);
    } else if (type == ftCurrency) {
      out.SetCurrency(d);
    } else if (IsDateType(type)) {
      SetDayTimeChecked(out, from, type, d);
    } else {
      CannotConvert(2092, from, type);
    }
  } else {
    CannotConvert(2092, from, type);
  }
  value = std::move(out);
}

TCompareResult CompareValues(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return TCompareResult::kBothNull;
    return a.IsNull() ? TCompareResult::kLeftNull : TCompareResult::kRightNull;
  }
  const TFieldType type = CommonType(a.Type(), b.Type());
  // Types that cannot meet, such as Boolean with Date ('-' in the table), raise 25.
  if (type == ftUnknown) throw FTblException(25, "");
  const Value* left = &a;
  const Value* right = &b;
  // Only the side whose type differs is copied and converted; the other side is read in place.
  Value left_copy, right_copy;
  if (a.Type() != type) {
    left_copy = a;
    ConvertValue(left_copy, type);
    left = &left_copy;
  }
  if (b.Type() != type) {
    right_copy = b;
    ConvertValue(right_copy, type);
    right = &right_copy;
  }
  auto order = [](auto x, auto y) {
    return x < y ? TCompareResult::kLess : y < x ? TCompareResult::kGreater : TCompareResult::kEqual;
  };
  switch (type) {
    case ftString:
      // The library comparison returns a negative, zero or positive int, which order maps onto
      // less, equal or greater.
      return order(AnsiCompareStr(left->AsText(), right->AsText()), 0);
    case ftWideString:
      return order(WideCompareStr(left->AsWide(), right->AsWide()), 0);
    case ftFloat:
    case ftCurrency:
      return order(left->AsDouble(), right->AsDouble());
    case ftDate:
      return order(left->DateDay(), right->DateDay());
    case ftTime:
      return order(left->TimeMs(), right->TimeMs());
    case ftDateTime:
      return order(left->DateTimeMs(), right->DateTimeMs());
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
      // Boolean compares as 0 and 1, so false sorts before true.
      return order(left->AsInt(), right->AsInt());
    default:
      // A common type with no ordering here, such as Memo with Memo, raises 28.
      throw FTblException(28, "");
  }
}

}  // namespace frim

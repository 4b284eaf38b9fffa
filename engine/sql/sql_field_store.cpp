/*
 * Writes a computed SQL value into a dataset field, and checks a value given for an AutoInc
 * column. StoreFieldValue picks a conversion target from the field's data type. It converts the
 * value in place with ConvertValue and passes it to the matching typed setter. Field types the
 * switch does not list fall through to a raw write of text or bytes. AutoIncValueOf is separate
 * from that path and only validates and narrows its argument.
 */
#include "engine/sql/sql_field_store.h"

#include <limits>
#include <string>

#include "engine/dataset/field.h"
#include "engine/dataset/variant.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {

// value is taken by copy because ConvertValue rewrites it in place before the typed setter reads
// it.
void StoreFieldValue(TField& field, Value value) {
  if (value.IsNull()) {
    field.Clear();
    return;
  }
  const TFieldType type = field.DataType();
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
      ConvertValue(value, ftString);
      field.SetAsString(std::string(value.AsText()));
      return;
    case ftWideString:
      ConvertValue(value, ftWideString);
      field.SetAsString(Utf16ToUtf8(value.AsWide()));
      return;
    case ftSmallint:
    case ftWord:
    case ftInteger:
      // The value is converted to the field's own integer type, so ConvertValue checks that type's
      // range before the narrowing to 32 bits.
      ConvertValue(value, type);
      field.SetAsInteger(static_cast<int32_t>(value.AsInt()));
      return;
    case ftAutoInc:
      ConvertValue(value, ftInteger);
      field.SetAsInteger(static_cast<int32_t>(value.AsInt()));
      return;
    case ftLargeint:
      ConvertValue(value, ftLargeint);
      field.SetAsLargeInt(value.AsInt());
      return;
    case ftBoolean:
      ConvertValue(value, ftBoolean);
      field.SetAsBoolean(value.AsBool());
      return;
    case ftFloat:
    case ftBCD:
      ConvertValue(value, ftFloat);
      field.SetAsFloat(value.AsDouble());
      return;
    case ftCurrency:
      ConvertValue(value, ftCurrency);
      field.SetAsFloat(value.AsDouble());
      return;
    case ftDate:
    case ftTime:
    case ftDateTime:
      ConvertValue(value, type);
      field.SetAsDateTime(value.AsDayTime());
      return;
    default:
      break;
  }
  // BLOBs and byte fields: text as it is, other values as their bytes.
  if (value.Type() == ftString) {
    field.SetAsString(std::string(value.AsText()));
  } else if (value.Type() == ftWideString) {
    field.SetAsString(Utf16ToUtf8(value.AsWide()));
  } else {
    field.SetValue(Variant::Bytes(std::string(value.Bytes())));
  }
}

int32_t AutoIncValueOf(const Value& value) {
  // Only integer-typed values pass; a value of any other type throws even when its number is
  // whole.
  if (value.IsNull() || !IsIntegerType(value.Type())) throw FTblException(2107, "");
  const int64_t v = value.AsInt();
  // The range is checked on the 64-bit value, so a Largeint such as 3000000000 throws instead of
  // wrapping in the cast below.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw FTblException(2107, "");
  }
  return static_cast<int32_t>(v);
}

}  // namespace frim

/*
 * Converts each key value once, when the matcher is made, into a tagged Key chosen by its field's
 * data type. Matches then reads every field's current value and compares it with its key in that
 * key's kind, stopping at the first field that differs. The field pointers are kept, so each call
 * to Matches reads whatever record those fields show at that moment.
 */
#include "engine/dataset/key_matcher.h"

#include <cmath>

#include "engine/platform/format.h"
#include "engine/platform/text.h"

namespace frim {

// Memo and FmtMemo count as text here as well as the string types, because the table marks them
// so.
bool IsTextFieldType(TFieldType type) { return FieldTypeTraits(type).Text; }

TKeyMatcher::TKeyMatcher(std::vector<TField*> fields, const std::vector<Variant>& values, TLocateOptions options)
    : fields_(std::move(fields)),
      case_insensitive_(options.Contains(loCaseInsensitive)),
      partial_(options.Contains(loPartialKey)) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Variant& value = values.at(i);
    const TFieldType type = fields_[i]->DataType();
    Key key{};
    // A Null or Empty key never converts its value, so it cannot raise for a mismatched type.
    if (value.IsClear()) {
      key.kind = Kind::kNull;
    } else if (IsTextFieldType(type)) {
      key.kind = Kind::kText;
      key.text = value.AsString();
      // Folded once here, so the case-insensitive path converts only the field's value on each
      // call.
      if (case_insensitive_) key.folded = Utf8ToUtf16(key.text);
    } else {
      switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
          // Integers compare exactly (IDs beyond 2^53 included); a
          // fractional key can only equal an integer value by its number.
          if (value.IsOrdinal() || value.VarType() == varBoolean) {
            key.kind = Kind::kInteger;
            key.integer = value.AsInt64();
          } else if (value.IsString() && TryStrToInt64(value.AsString(), key.integer)) {
            key.kind = Kind::kInteger;
          } else {
            // Example: key 2.5 against an Integer field holding 2 compares 2.0 with 2.5 and fails,
            // where an integer cast would have matched.
            key.kind = Kind::kFloat;
            key.number = value.AsDouble();
          }
          break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
          key.kind = Kind::kFloat;
          key.number = value.AsDouble();
          break;
        case ftDate:
        case ftTime:
        case ftDateTime:
          key.kind = Kind::kDateTime;
          key.number = value.AsDateTime();
          break;
        case ftBoolean:
          key.kind = Kind::kBoolean;
          key.integer = value.AsBoolean() ? 1 : 0;
          break;
        // Bytes, VarBytes, BLOBs and every other type compare as the raw bytes of the value.
        default:
          key.kind = Kind::kBytes;
          key.text = value.AsBytes();
          break;
      }
    }
    keys_.push_back(std::move(key));
  }
}

bool TKeyMatcher::Matches() const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!KeyMatches(*fields_[i], keys_[i])) return false;
  }
  return true;
}

bool TKeyMatcher::KeyMatches(const TField& field, const Key& key) const {
  // A NULL field matches only a Null key, and a Null key matches nothing but a NULL field.
  if (field.IsNull()) return key.kind == Kind::kNull;
  switch (key.kind) {
    case Kind::kNull: return false;
    case Kind::kText: {
      const std::string value = field.AsString();
      if (!case_insensitive_) {
        return partial_ ? value.starts_with(key.text) : value == key.text;
      }
      const std::u16string wide = Utf8ToUtf16(value);
      // With a partial key only the first folded.size() code units of the value are compared, so
      // "Sm" matches "smith".
      if (partial_) return WideStrLIComp(wide, key.folded, key.folded.size()) == 0;
      return WideCompareText(wide, key.folded) == 0;
    }
    case Kind::kInteger: return field.AsLargeInt() == key.integer;
    case Kind::kFloat: return field.AsFloat() == key.number;
    // A day holds 86400000 milliseconds, so the tolerance is half a millisecond: values that round
    // to the same millisecond match.
    case Kind::kDateTime: return std::fabs(field.AsDateTime() - key.number) < 0.5 / 86400000.0;
    case Kind::kBoolean: return (field.AsBoolean() ? 1 : 0) == key.integer;
    case Kind::kBytes: return field.AsString() == key.text;
  }
  // Reached only if a Kind value outside the enumeration turns up.
  return false;
}

}  // namespace frim

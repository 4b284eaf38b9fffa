/*
 * Builds one KeyField per index key position from a record layout, then orders two record images
 * field by field, and the first difference decides. Compare handles NULL flags and direction and
 * passes each non-NULL pair to CompareValues for the per-type order. ForKeyImages derives a
 * comparer over packed key images, and ExtractKeyImage fills those images. Both walk fields_ by
 * position, so the images comparer must come from the same comparer that extracts.
 */
#include "engine/tables/key_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"
#include "engine/tables/field_codec.h"
#include "engine/tables/key_collation.h"

namespace frim {
namespace {

// Dates and date-times closer than this are the same moment.
constexpr double kDateTimeEpsilon = 1e-8;

template <typename T>
int Order(T a, T b) {
  // Subtracts two bools rather than computing a - b, so the int64 minimum against 0 cannot
  // overflow; 5 and 3 give 1 - 0 = 1.
  return (a > b) - (a < b);
}

// Doubles with NaN placed after every number, so that sorting stays a total order.
int OrderDoubles(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  // A NaN side counts as true, so NaN against 1e300 gives Order(true, false) = 1 and two NaNs give
  // 0.
  if (a_nan || b_nan) return Order(a_nan, b_nan);
  return Order(a, b);
}

int OrderDateTimes(double a, double b) {
  // NaN fails this test and falls through to the NaN rule.
  if (std::fabs(a - b) < kDateTimeEpsilon) return 0;
  return OrderDoubles(a, b);
}

double DayToDateTime(int32_t day) { return static_cast<double>(day) - kDateDelta; }

double MSecsToDateTime(double msecs) {
  // Rounding first makes 1000.4 and 999.6 ms both 1000, so they compare equal.
  return std::round(msecs) / kMSecsPerDay - kDateDelta;
}

std::string_view TextSlot(const uint8_t* slot, int32_t size) {
  const char* text = reinterpret_cast<const char*>(slot);
  // Stops at the first NUL and never reads past size - 1 bytes, so an 11-byte slot yields at most
  // 10 characters.
  return std::string_view(text, strnlen(text, static_cast<size_t>(size - 1)));
}

std::u16string WideSlot(const uint8_t* slot, int32_t size) {
  std::u16string text;
  // The last two bytes are kept for a terminator, so a 12-byte slot holds at most 5 units.
  const size_t capacity = static_cast<size_t>(size - 2) / 2;
  for (size_t i = 0; i < capacity; ++i) {
    const char16_t unit = LoadLE<uint16_t>(slot + 2 * i);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

}  // namespace

// Each key field that is not the record ID is checked here and throws with the index name, so
// Compare reads offsets without checks.
TKeyComparer::TKeyComparer(const TRecordLayout& layout, const IndexHeaderType& header)
    : record_size_(layout.RecordSize()) {
  fields_.reserve(header.FieldNumbers.size());
  for (int i = 0; i < header.FieldCount(); ++i) {
    const int32_t field = header.FieldNumbers[static_cast<size_t>(i)];
    KeyField k;
    if (field == kRecordIdKeyField || layout.IsRecordIdField(field)) {
      k.type = ftAutoInc;
      k.offset = layout.RecordIdOffset();
      k.size = kRecordIdSize;
    } else {
      if (!layout.IsValidFieldNo(field)) {
        throw Exception("Error in TKeyComparer - index \"" + header.Name + "\" names field " +
                        std::to_string(field) + " of " + std::to_string(layout.FieldCount()) + ".");
      }
      const TFieldHeader& h = layout.Field(field);
      if (!FieldTypeTraits(h.Type).Indexable) {
        throw Exception("Error in TKeyComparer - index \"" + header.Name + "\" has field \"" + h.Name +
                        "\" of type " + FieldTypeName(h.Type) + ".");
      }
      k.type = h.Type;
      k.offset = layout.FieldOffset(field);
      k.size = h.Size;
      // Field 10, for example, uses byte NullFlagsOffset() + 1 with mask 0x04.
      k.null_byte = layout.NullFlagsOffset() + field / 8;
      k.null_mask = static_cast<uint8_t>(1u << (field % 8));
    }
    k.ascending = header.IsAscending(i);
    k.case_insensitive = header.IsCaseInsensitive(i);
    fields_.push_back(k);
  }
}

int TKeyComparer::CompareValues(const KeyField& f, const uint8_t* a, const uint8_t* b, bool partial) {
  const uint8_t* sa = a + f.offset;
  const uint8_t* sb = b + f.offset;
  switch (f.type) {
    case ftAutoInc:
    case ftInteger:
      return Order(LoadLE<int32_t>(sa), LoadLE<int32_t>(sb));
    case ftSmallint:
      return Order(LoadLE<int16_t>(sa), LoadLE<int16_t>(sb));
    case ftWord:
      return Order(LoadLE<uint16_t>(sa), LoadLE<uint16_t>(sb));
    case ftLargeint:
      return Order(LoadLE<int64_t>(sa), LoadLE<int64_t>(sb));
    case ftBoolean:
      return Order(sa[0] != 0, sb[0] != 0);
    case ftFloat:
    case ftCurrency:
      return OrderDoubles(LoadDoubleLE(sa), LoadDoubleLE(sb));
    case ftDate:
      return OrderDateTimes(DayToDateTime(LoadLE<int32_t>(sa)), DayToDateTime(LoadLE<int32_t>(sb)));
    case ftTime:
      return Order(LoadLE<int32_t>(sa), LoadLE<int32_t>(sb));
    case ftDateTime:
      return OrderDateTimes(MSecsToDateTime(LoadDoubleLE(sa)), MSecsToDateTime(LoadDoubleLE(sb)));
    case ftString:
      return CompareKeyText(TextSlot(sa, f.size), TextSlot(sb, f.size), f.case_insensitive, partial);
    case ftWideString:
      return CompareKeyWide(WideSlot(sa, f.size), WideSlot(sb, f.size), f.case_insensitive, partial);
    // An equal result here leaves the decision to the next key field.
    default:  // ftBCD: no order of its own
      return 0;
  }
}

int TKeyComparer::Compare(const uint8_t* a, const uint8_t* b, int key_fields, bool partial) const {
  // Larger counts are clamped, so a key_fields of 5 on a 2-field key compares 2 fields.
  const size_t count = key_fields < 0 ? fields_.size()
                                      : std::min(fields_.size(), static_cast<size_t>(key_fields));
  for (size_t i = 0; i < count; ++i) {
    const KeyField& f = fields_[i];
    int c;
    if (f.type == ftAutoInc) {
      c = CompareValues(f, a, b, partial);
    } else {
      const bool a_null = (a[f.null_byte] & f.null_mask) != 0;
      const bool b_null = (b[f.null_byte] & f.null_mask) != 0;
      // NULL against a value gives Order(false, true) = -1; two NULLs give 0, so the next field
      // decides.
      c = (a_null || b_null) ? Order(!a_null, !b_null) : CompareValues(f, a, b, partial);
    }
    // The sign is flipped after the NULL rule, which puts NULLs last when descending.
    if (c != 0) return f.ascending ? c : -c;
  }
  return 0;
}

// Each field except the record ID gets a one-byte NULL flag with mask 1, then its value bytes. A
// String of 11 then an Integer of 4 give flag 0, value 1-11, flag 12, value 13-16: 17 bytes.
// Directions and case flags are kept, so the order does not change.
TKeyComparer TKeyComparer::ForKeyImages() const {
  TKeyComparer images;
  int32_t offset = 0;
  for (KeyField k : fields_) {
    if (k.type != ftAutoInc) {
      k.null_byte = offset++;
      k.null_mask = 1;
    }
    k.offset = offset;
    offset += k.size;
    images.fields_.push_back(k);
  }
  images.record_size_ = offset;
  return images;
}

// image needs images.RecordSize() bytes. The flag is written as 1 or 0 to match mask 1, and the
// whole slot is copied, bytes after a text terminator included.
void TKeyComparer::ExtractKeyImage(const uint8_t* record, const TKeyComparer& images, uint8_t* image) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const KeyField& from = fields_[i];
    const KeyField& to = images.fields_[i];
    if (from.type != ftAutoInc) image[to.null_byte] = (record[from.null_byte] & from.null_mask) != 0 ? 1 : 0;
    std::memcpy(image + to.offset, record + from.offset, static_cast<size_t>(from.size));
  }
}

}  // namespace frim

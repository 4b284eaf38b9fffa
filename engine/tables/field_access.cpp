/*
 * TFieldAccess reads and writes typed values inside one record buffer, using a record layout for
 * the offsets of the record ID, the null-flag bitmap and each field's slot. Each accessor first
 * checks the field number through StoredField, and typed accessors also check the type through
 * FieldOfType. Failures throw an Exception naming the operation. Values are kept little-endian; a
 * successful set writes the slot and then clears the null bit, while an empty text, a zero date or
 * a DateTime with a zero date part is stored as NULL instead. The record ID field has no null bit,
 * ignores SetNull, SetFieldData and SetInteger, and is assigned by InitRecord.
 */
#include "engine/tables/field_access.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/platform/exception.h"
#include "engine/platform/text.h"
#include "engine/tables/field_codec.h"

namespace frim {
namespace {

[[noreturn]] void Raise(const char* operation, const std::string& fault) {
  // Messages take the form "Error in TFieldAccess.<operation> - <fault>".
  throw Exception(std::string("Error in TFieldAccess.") + operation + " - " + fault);
}

// Number of UTF-16 units a wide slot holds after reserving two bytes for a terminator; for
// example, Size 22 gives (22-2)/2 = 10 units.
size_t WideCapacity(const TFieldHeader& h) { return static_cast<size_t>(h.Size - 2) / 2; }

}  // namespace

TFieldAccess::TFieldAccess(const TRecordLayout& layout, std::span<uint8_t> record)
    : layout_(layout), record_(record) {
  // A longer buffer is accepted, but a shorter one is rejected, since every layout offset up to
  // RecordSize must fall inside it.
  if (record_.size() < static_cast<size_t>(layout_.RecordSize())) {
    Raise("Create", "record buffer of " + std::to_string(record_.size()) + " bytes, " +
                        std::to_string(layout_.RecordSize()) + " needed.");
  }
}

void TFieldAccess::InitRecord(int32_t last_auto_inc) {
  // max would overflow in last_auto_inc + 1, so it is refused before the buffer is touched.
  if (last_auto_inc == std::numeric_limits<int32_t>::max())
    Raise("InitRecord", "no record ID left after " + std::to_string(last_auto_inc) + ".");
  // Zeroes only the first RecordSize bytes, then marks every field NULL; SetNull skips the record
  // ID field.
  std::fill_n(record_.begin(), layout_.RecordSize(), uint8_t{0});
  for (int i = 0; i < layout_.FieldCount(); ++i) SetNull(i, true);
  SetRecordId(last_auto_inc + 1);
}

int32_t TFieldAccess::RecordId() const {
  return LoadLE<int32_t>(record_.data() + layout_.RecordIdOffset());
}

void TFieldAccess::SetRecordId(int32_t id) {
  StoreLE<int32_t>(record_.data() + layout_.RecordIdOffset(), id);
}

const TFieldHeader& TFieldAccess::StoredField(int field, const char* operation) const {
  // Shared range check for all accessors; operation only labels the error message.
  if (field < 0 || field >= layout_.FieldCount()) {
    Raise(operation, "invalid field number " + std::to_string(field) + ", field count = " +
                         std::to_string(layout_.FieldCount()) + ".");
  }
  return layout_.Field(field);
}

const TFieldHeader& TFieldAccess::FieldOfType(int field, const char* operation,
                                              std::initializer_list<TFieldType> types) const {
  const TFieldHeader& h = StoredField(field, operation);
  // Accepts the field only if its stored type is one of the listed types.
  if (std::find(types.begin(), types.end(), h.Type) == types.end()) {
    Raise(operation, "field \"" + h.Name + "\" is of type " + FieldTypeName(h.Type) + ".");
  }
  return h;
}

bool TFieldAccess::IsNull(int field) const {
  // Tested before StoredField, so the record ID field skips the range check and always reads as
  // present.
  if (layout_.IsRecordIdField(field)) return false;
  StoredField(field, "IsNull");
  // Bit field%8 of byte field/8 of the bitmap; for example, field 10 is bit 2 of byte 1.
  const uint8_t flags = record_[layout_.NullFlagsOffset() + field / 8];
  return (flags >> (field % 8)) & 1;
}

void TFieldAccess::SetNull(int field, bool is_null) {
  if (layout_.IsRecordIdField(field)) return;
  StoredField(field, "SetNull");
  uint8_t& flags = record_[layout_.NullFlagsOffset() + field / 8];
  const uint8_t bit = static_cast<uint8_t>(1u << (field % 8));
  flags = is_null ? (flags | bit) : (flags & ~bit);
}

bool TFieldAccess::GetFieldData(int field, std::span<uint8_t> out) const {
  if (layout_.IsRecordIdField(field)) {
    // An empty out only asks whether the ID is present, and it always is.
    if (!out.empty()) {
      if (out.size() < kRecordIdSize) Raise("GetFieldData", "buffer too small for the record ID.");
      std::memcpy(out.data(), record_.data() + layout_.RecordIdOffset(), kRecordIdSize);
    }
    return true;
  }
  const TFieldHeader& h = StoredField(field, "GetFieldData");
  // NULL returns false before anything is copied; an empty out, or a BLOB field whose content is
  // not in the slot, only reports presence.
  if (IsNull(field)) return false;
  if (out.empty() || IsBlobType(h.Type)) return true;
  if (out.size() < static_cast<size_t>(h.Size)) {
    Raise("GetFieldData", "buffer of " + std::to_string(out.size()) + " bytes for field \"" +
                              h.Name + "\" of " + std::to_string(h.Size) + " bytes.");
  }
  std::memcpy(out.data(), Slot(field), h.Size);
  // Date and DateTime still copy their bytes, but report false when the date part is zero, the
  // same case that WriteFixed stores as NULL.
  if (h.Type == ftDate) return LoadLE<int32_t>(Slot(field)) != 0;
  if (h.Type == ftDateTime) return MSecsToTimeStamp(LoadDoubleLE(Slot(field))).Date != 0;
  return true;
}

void TFieldAccess::SetFieldData(int field, std::optional<std::span<const uint8_t>> value) {
  if (layout_.IsRecordIdField(field)) return;
  const TFieldHeader& h = StoredField(field, "SetFieldData");
  // An empty optional is how a caller writes NULL.
  if (!value) {
    SetNull(field, true);
    return;
  }
  if (IsBlobType(h.Type)) {
    SetNull(field, false);  // the content goes through a BLOB stream
    return;
  }
  switch (h.Type) {
    case ftString: {
      std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
      // Text stops at the first NUL byte; if the result is empty, WriteText stores NULL.
      WriteText(field, text.substr(0, text.find('\0')));
      return;
    }
    case ftWideString: {
      std::u16string units;
      // Reads little-endian units until a zero unit appears or fewer than two bytes are left, so
      // an odd trailing byte is dropped.
      for (size_t i = 0; i + 1 < value->size(); i += 2) {
        const char16_t unit = LoadLE<uint16_t>(value->data() + i);
        if (unit == 0) break;
        units += unit;
      }
      WriteWideText(field, units);
      return;
    }
    default:
      WriteFixed(field, h, *value);
  }
}

void TFieldAccess::WriteFixed(int field, const TFieldHeader& h, std::span<const uint8_t> value) {
  // Fixed-size types need at least Size bytes; any extra bytes are ignored.
  if (value.size() < static_cast<size_t>(h.Size)) {
    Raise("SetFieldData", "value of " + std::to_string(value.size()) + " bytes for field \"" +
                              h.Name + "\" of " + std::to_string(h.Size) + " bytes.");
  }
  // A zero date is stored as NULL and leaves the slot's old bytes in place.
  if (h.Type == ftDate && LoadLE<int32_t>(value.data()) == 0) return SetNull(field, true);
  if (h.Type == ftDateTime && MSecsToTimeStamp(LoadDoubleLE(value.data())).Date == 0)
    return SetNull(field, true);
  uint8_t* slot = Slot(field);
  if (h.Type == ftBoolean) {
    // One form for true, so that equal values compare equal byte by byte.
    StoreLE<int16_t>(slot, (value[0] | value[1]) != 0 ? 1 : 0);
  } else if (h.Type == ftDate || h.Type == ftTime) {
    std::memcpy(slot, value.data(), 4);  // the other 4 bytes carry nothing
    std::memset(slot + 4, 0, 4);
  } else {
    std::memcpy(slot, value.data(), h.Size);
  }
  SetNull(field, false);
}

void TFieldAccess::WriteText(int field, std::string_view text) {
  const TFieldHeader& h = layout_.Field(field);
  if (text.empty()) return SetNull(field, true);
  // Keeps at most Size-1 bytes, so a terminator byte always fits; TruncateToBytes chooses where
  // the cut falls.
  const size_t length = TruncateToBytes(text, static_cast<size_t>(h.Size - 1)).size();
  uint8_t* slot = Slot(field);
  std::memcpy(slot, text.data(), length);
  std::memset(slot + length, 0, h.Size - length);  // the terminator and any older tail
  SetNull(field, false);
}

void TFieldAccess::WriteWideText(int field, std::u16string_view text) {
  const TFieldHeader& h = layout_.Field(field);
  if (text.empty()) return SetNull(field, true);
  // Cut to WideCapacity units, given in bytes, so a zero unit always fits after the text.
  const size_t units = TruncateWideToBytes(text, 2 * WideCapacity(h)).size();
  uint8_t* slot = Slot(field);
  for (size_t i = 0; i < units; ++i) StoreLE<uint16_t>(slot + 2 * i, text[i]);
  // Zeroes the terminator and the rest of the slot, so no earlier, longer value survives.
  std::memset(slot + 2 * units, 0, h.Size - 2 * units);
  SetNull(field, false);
}

std::optional<std::string> TFieldAccess::GetString(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetString", {ftString});
  if (IsNull(field)) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(Slot(field));
  // The Size-1 bound stops the scan inside the slot even when no terminator is found.
  return std::string(text, strnlen(text, h.Size - 1));
}

void TFieldAccess::SetString(int field, std::string_view text) {
  FieldOfType(field, "SetString", {ftString});
  // Uses the same NUL cut as SetFieldData, so both routes store identical bytes.
  WriteText(field, text.substr(0, text.find('\0')));
}

std::optional<std::u16string> TFieldAccess::GetWideString(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetWideString", {ftWideString});
  if (IsNull(field)) return std::nullopt;
  std::u16string text;
  const size_t capacity = WideCapacity(h);
  for (size_t i = 0; i < capacity; ++i) {
    const char16_t unit = LoadLE<uint16_t>(Slot(field) + 2 * i);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

void TFieldAccess::SetWideString(int field, std::u16string_view text) {
  FieldOfType(field, "SetWideString", {ftWideString});
  WriteWideText(field, text.substr(0, text.find(u'\0')));
}

std::optional<int64_t> TFieldAccess::GetInteger(int field) const {
  // The record ID reads as an integer, with no type check.
  if (layout_.IsRecordIdField(field)) return RecordId();
  const TFieldHeader& h =
      FieldOfType(field, "GetInteger", {ftSmallint, ftInteger, ftWord, ftLargeint});
  if (IsNull(field)) return std::nullopt;
  switch (h.Type) {
    case ftSmallint: return LoadLE<int16_t>(Slot(field));
    case ftWord: return LoadLE<uint16_t>(Slot(field));
    case ftInteger: return LoadLE<int32_t>(Slot(field));
    default: return LoadLE<int64_t>(Slot(field));
  }
}

void TFieldAccess::SetInteger(int field, int64_t value) {
  if (layout_.IsRecordIdField(field)) return;
  const TFieldHeader& h =
      FieldOfType(field, "SetInteger", {ftSmallint, ftInteger, ftWord, ftLargeint});
  // Bounds default to the full int64 range for Largeint; for example, a Word field accepts
  // 0..65535, and 70000 raises.
  int64_t low = std::numeric_limits<int64_t>::min();
  int64_t high = std::numeric_limits<int64_t>::max();
  if (h.Type == ftSmallint) {
    low = std::numeric_limits<int16_t>::min();
    high = std::numeric_limits<int16_t>::max();
  } else if (h.Type == ftWord) {
    low = 0;
    high = std::numeric_limits<uint16_t>::max();
  } else if (h.Type == ftInteger) {
    low = std::numeric_limits<int32_t>::min();
    high = std::numeric_limits<int32_t>::max();
  }
  // The range check runs before the slot is written, so a rejected value leaves the record
  // unchanged.
  if (value < low || value > high) {
    Raise("SetInteger", "value " + std::to_string(value) + " out of range for " +
                            FieldTypeName(h.Type) + " field \"" + h.Name + "\".");
  }
  uint8_t* slot = Slot(field);
  switch (h.Type) {
    case ftSmallint: StoreLE<int16_t>(slot, static_cast<int16_t>(value)); break;
    case ftWord: StoreLE<uint16_t>(slot, static_cast<uint16_t>(value)); break;
    case ftInteger: StoreLE<int32_t>(slot, static_cast<int32_t>(value)); break;
    default: StoreLE<int64_t>(slot, value);
  }
  SetNull(field, false);
}

std::optional<bool> TFieldAccess::GetBoolean(int field) const {
  FieldOfType(field, "GetBoolean", {ftBoolean});
  if (IsNull(field)) return std::nullopt;
  // Any nonzero 16-bit value reads as true, although the setters store only 0 or 1.
  return LoadLE<uint16_t>(Slot(field)) != 0;
}

void TFieldAccess::SetBoolean(int field, bool value) {
  FieldOfType(field, "SetBoolean", {ftBoolean});
  // Stores 1 or 0, the same single form that WriteFixed uses, so equal values compare equal byte
  // by byte.
  StoreLE<int16_t>(Slot(field), value ? 1 : 0);
  SetNull(field, false);
}

std::optional<double> TFieldAccess::GetFloat(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetFloat", {ftFloat, ftCurrency, ftBCD});
  if (IsNull(field)) return std::nullopt;
  // A BCD slot holds a scaled 64-bit integer converted through BcdToCurrency, while Float and
  // Currency slots hold a double.
  if (h.Type == ftBCD) return BcdToCurrency(LoadLE<int64_t>(Slot(field)));
  return LoadDoubleLE(Slot(field));
}

void TFieldAccess::SetFloat(int field, double value) {
  const TFieldHeader& h = FieldOfType(field, "SetFloat", {ftFloat, ftCurrency, ftBCD});
  if (h.Type == ftBCD) {
    // A BCD field stores the converted integer, so the double passes through CurrencyToBcd.
    StoreLE<int64_t>(Slot(field), CurrencyToBcd(value));
  } else {
    StoreDoubleLE(Slot(field), value);
  }
  SetNull(field, false);
}

std::optional<int64_t> TFieldAccess::GetBcd(int field) const {
  FieldOfType(field, "GetBcd", {ftBCD});
  if (IsNull(field)) return std::nullopt;
  // Returns the raw scaled value with no conversion, unlike GetFloat.
  return LoadLE<int64_t>(Slot(field));
}

void TFieldAccess::SetBcd(int field, int64_t scaled) {
  FieldOfType(field, "SetBcd", {ftBCD});
  StoreLE<int64_t>(Slot(field), scaled);
  SetNull(field, false);
}

std::optional<TTimeStamp> TFieldAccess::GetTimeStamp(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetTimeStamp", {ftDate, ftTime, ftDateTime});
  if (IsNull(field)) return std::nullopt;
  switch (h.Type) {
    case ftDate: {
      const int32_t date = LoadLE<int32_t>(Slot(field));
      // A zero date reads as NULL even when the null bit is clear.
      if (date == 0) return std::nullopt;
      return TTimeStamp{0, date};
    }
    case ftTime:
      // A Time field yields only the time part, with date 0.
      return TTimeStamp{LoadLE<int32_t>(Slot(field)), 0};
    default: {
      const TTimeStamp stamp = MSecsToTimeStamp(LoadDoubleLE(Slot(field)));
      if (stamp.Date == 0) return std::nullopt;
      return stamp;
    }
  }
}

void TFieldAccess::SetTimeStamp(int field, const TTimeStamp& stamp) {
  const TFieldHeader& h = FieldOfType(field, "SetTimeStamp", {ftDate, ftTime, ftDateTime});
  // A zeroed 8-byte buffer passes WriteFixed's size check and keeps the unused upper half of Date
  // and Time zero; going through WriteFixed also turns a zero date into NULL.
  uint8_t value[8] = {};
  switch (h.Type) {
    case ftDate: StoreLE<int32_t>(value, stamp.Date); break;
    case ftTime: StoreLE<int32_t>(value, stamp.Time); break;
    default: StoreDoubleLE(value, TimeStampToMSecs(stamp));
  }
  WriteFixed(field, h, value);
}

std::optional<TDateTime> TFieldAccess::GetDateTime(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetDateTime", {ftDate, ftTime, ftDateTime});
  // GetTimeStamp checks the type again and applies the zero-date-as-NULL rule; h here only picks
  // the conversion below.
  const std::optional<TTimeStamp> stamp = GetTimeStamp(field);
  if (!stamp) return std::nullopt;
  // A Time field has date 0, so it gives just the fraction of a day, Time / kMSecsPerDay.
  if (h.Type == ftTime) return static_cast<double>(stamp->Time) / kMSecsPerDay;
  return TimeStampToDateTime(*stamp);
}

void TFieldAccess::SetDateTime(int field, TDateTime value) {
  FieldOfType(field, "SetDateTime", {ftDate, ftTime, ftDateTime});
  // Splits the value into a timestamp and follows the SetTimeStamp path, including its zero-date
  // NULL rule.
  SetTimeStamp(field, DateTimeToTimeStamp(value));
}

std::optional<std::vector<uint8_t>> TFieldAccess::GetBytes(int field) const {
  const TFieldHeader& h = FieldOfType(field, "GetBytes", {ftBytes});
  if (IsNull(field)) return std::nullopt;
  // Returns the whole slot, including any zero padding that SetBytes added, since the stored
  // length is not kept.
  return std::vector<uint8_t>(Slot(field), Slot(field) + h.Size);
}

void TFieldAccess::SetBytes(int field, std::span<const uint8_t> value) {
  const TFieldHeader& h = FieldOfType(field, "SetBytes", {ftBytes});
  // Shorter values are accepted and padded with zeros; only longer ones raise.
  if (value.size() > static_cast<size_t>(h.Size)) {
    Raise("SetBytes", "value of " + std::to_string(value.size()) + " bytes for field \"" + h.Name +
                          "\" of " + std::to_string(h.Size) + " bytes.");
  }
  uint8_t* slot = Slot(field);
  std::memcpy(slot, value.data(), value.size());
  std::memset(slot + value.size(), 0, h.Size - value.size());
  SetNull(field, false);
}

}  // namespace frim

#pragma once
// Reading and writing the field values of one record image, with the NULL
// rules of the table format:
//  - a field is NULL when its null flag is set; the record-ID column never is;
//  - writing an empty String, a WideString whose first unit is 0, a Date of
//    day 0 or a DateTime whose day part is 0 makes the field NULL (its data
//    bytes are left as they were), as does writing no value;
//  - Strings hold at most stored size − 1 bytes of text in the process's
//    string code page (UTF-8 by default) and are cut at the last whole
//    character that fits; WideStrings hold (stored size − 2) / 2 UTF-16 units
//    and are never cut inside a surrogate pair;
//  - BLOB fields have a null flag but no bytes in the record.
// Field numbers are 0-based; FieldCount() is the record-ID column. Bad field
// numbers, buffers that are too small and calls for the wrong field type raise
// Exception; the view never touches bytes outside the record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/datetime.h"
#include "engine/tables/record_layout.h"

namespace frim {

class TFieldAccess {
 public:
  // `record` must hold at least layout.RecordSize() bytes; both must outlive
  // the view.
  TFieldAccess(const TRecordLayout& layout, std::span<uint8_t> record);

  const TRecordLayout& Layout() const { return layout_; }

  // For insert and append: zero the record, mark every field NULL and give it
  // the record ID last_auto_inc + 1. Raises Exception when the IDs are used up.
  void InitRecord(int32_t last_auto_inc);

  int32_t RecordId() const;
  // Only a restructure copies IDs; ordinary writes to the column are ignored.
  void SetRecordId(int32_t id);

  bool IsNull(int field) const;
  void SetNull(int field, bool is_null);

  // The dataset's get-field-data. Returns whether a value is present. With a
  // non-empty `out` (at least the field's stored size, 4 for the record ID)
  // the stored bytes are copied; BLOBs copy nothing.
  bool GetFieldData(int field, std::span<uint8_t> out) const;
  // The dataset's set-field-data, `value` in the stored form: Strings as text
  // (ending at the first zero byte or the span's end), WideStrings as UTF-16LE
  // units likewise, other types exactly their stored size. No value means NULL.
  // Writes to the record-ID column are ignored.
  void SetFieldData(int field, std::optional<std::span<const uint8_t>> value);

  // Typed access. Each getter returns nullopt for NULL; each setter validates
  // the value for the field's type.
  std::optional<std::string> GetString(int field) const;  // ftString
  void SetString(int field, std::string_view text);
  std::optional<std::u16string> GetWideString(int field) const;  // ftWideString
  void SetWideString(int field, std::u16string_view text);
  // ftSmallint, ftInteger, ftWord, ftLargeint and the record-ID column.
  // Values outside the field's range raise Exception.
  std::optional<int64_t> GetInteger(int field) const;
  void SetInteger(int field, int64_t value);
  std::optional<bool> GetBoolean(int field) const;  // ftBoolean; true is stored as 1
  void SetBoolean(int field, bool value);
  // ftFloat, ftCurrency, and ftBCD converted to and from its currency value.
  std::optional<double> GetFloat(int field) const;
  void SetFloat(int field, double value);
  std::optional<int64_t> GetBcd(int field) const;  // ftBCD: value × 10,000
  void SetBcd(int field, int64_t scaled);
  // ftDate (Date part only), ftTime (Time part only) and ftDateTime.
  std::optional<TTimeStamp> GetTimeStamp(int field) const;
  void SetTimeStamp(int field, const TTimeStamp& stamp);
  // The same as TDateTime; a Time field reads as the fraction of a day alone.
  // Out-of-calendar values raise EConvertError.
  std::optional<TDateTime> GetDateTime(int field) const;
  void SetDateTime(int field, TDateTime value);
  std::optional<std::vector<uint8_t>> GetBytes(int field) const;  // ftBytes
  // Shorter values are padded with zeros; longer ones raise Exception.
  void SetBytes(int field, std::span<const uint8_t> value);

 private:
  const TFieldHeader& StoredField(int field, const char* operation) const;
  const TFieldHeader& FieldOfType(int field, const char* operation,
                                  std::initializer_list<TFieldType> types) const;
  uint8_t* Slot(int field) { return record_.data() + layout_.FieldOffset(field); }
  const uint8_t* Slot(int field) const { return record_.data() + layout_.FieldOffset(field); }
  void WriteText(int field, std::string_view text);
  void WriteWideText(int field, std::u16string_view text);
  void WriteFixed(int field, const TFieldHeader& header, std::span<const uint8_t> value);

  const TRecordLayout& layout_;
  std::span<uint8_t> record_;
};

}  // namespace frim

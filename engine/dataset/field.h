#pragma once
// TField: one column of a dataset's current record. A field reads and writes
// its value through its dataset, which decides from its state which record
// buffer is meant; values travel in the field type's native binary form
// (DataSize() bytes, see FieldDataSize). The typed accessors convert:
// reading a NULL value gives "", 0, 0.0 or false; the subclasses for each
// field type are in string_fields.h, numeric_fields.h, boolean_field.h,
// date_time_fields.h and blob_fields.h.
//
// A field belongs to at most one dataset. Fields created by a dataset when it
// opens (default fields) are destroyed when it closes; fields added by the
// caller (persistent fields, calculated fields among them) live as long as
// the dataset.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/dataset/dataset_types.h"
#include "engine/dataset/field_type.h"
#include "engine/dataset/variant.h"
#include "engine/platform/datetime.h"

namespace frim {

class TDataSet;

// Bytes of a value of the type in the record-buffer form: strings size + 1
// (zero-terminated), wide strings size + 2, Smallint/Word/Boolean 2,
// Integer/AutoInc 4, Largeint/Float/Currency/BCD/Date/Time/DateTime 8, Bytes
// size, VarBytes size + 2, BLOB types 0.
int FieldDataSize(TFieldType type, int size);

class TField {
 public:
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  // The caption for users; the field name unless one was set.
  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  const std::string& DisplayName() const { return DisplayLabel(); }

  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  void SetSize(int size);  // only while the dataset is closed
  int DataSize() const { return FieldDataSize(data_type_, size_); }
  // 1-based number of the column in the dataset's records; 0 for fields
  // that are not stored (calculated and lookup fields).
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }

  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);  // only while the dataset is closed
  bool Calculated() const { return field_kind_ == fkCalculated; }
  void SetCalculated(bool calculated) { SetFieldKind(calculated ? fkCalculated : fkData); }
  bool Lookup() const { return field_kind_ == fkLookup; }
  // Calculated, lookup and internally calculated fields: not stored.
  bool IsComputed() const { return field_kind_ != fkData; }

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  virtual bool IsBlob() const { return false; }

  TDataSet* DataSet() const { return dataset_; }
  // Position among the dataset's fields; -1 without a dataset.
  int Index() const;
  // Created by the dataset on opening, destroyed on closing.
  bool IsDefaultField() const { return default_field_; }

  // A lookup field shows LookupResultField of the LookupDataSet record whose
  // LookupKeyFields equal this dataset's KeyFields (names separated by ';').
  // The lookup dataset must outlive the field; while it is closed the
  // field reads NULL.
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset) { lookup_dataset_ = dataset; }
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string names) { key_fields_ = std::move(names); }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string names) { lookup_key_fields_ = std::move(names); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string name) { lookup_result_field_ = std::move(name); }

  // --- Value access ---
  bool IsNull() const;
  virtual void Clear();
  virtual std::string AsString() const;
  virtual int32_t AsInteger() const;
  virtual int64_t AsLargeInt() const;
  virtual double AsFloat() const;
  double AsCurrency() const { return AsFloat(); }
  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  // Null for a NULL value, else a variant of the field's natural type.
  Variant Value() const;

  virtual void SetAsString(const std::string& value);
  virtual void SetAsInteger(int32_t value);
  virtual void SetAsLargeInt(int64_t value);
  virtual void SetAsFloat(double value);
  void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual void SetAsBoolean(bool value);
  virtual void SetAsDateTime(TDateTime value);
  // Null or Empty clears the field; other values go through the setter of
  // their type.
  virtual void SetValue(const Variant& value);

  // The text shown to users (DisplayFormat applies) and the text for editing
  // (EditFormat applies); "" for NULL.
  std::string DisplayText() const { return GetText(true); }
  std::string Text() const { return GetText(false); }
  // Parses edited text; "" clears the field.
  virtual void SetText(const std::string& text) { SetAsString(text); }

  // The value before the current edit began (the current value otherwise).
  Variant OldValue() const;

  // Raw access in the native form: dest has DataSize() bytes, or is empty to
  // ask only whether the value is present. No data (nullopt) writes NULL.
  bool GetData(std::span<uint8_t> dest) const;
  void SetData(std::optional<std::span<const uint8_t>> data);

  // OnValidate sees the new value and may raise to refuse it (the old value
  // is put back). OnChange runs after a value was written.
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;

 protected:
  TField(TFieldType type, int size);

  virtual std::string GetText(bool display_text) const;
  virtual Variant GetAsVariant() const = 0;  // the value when not NULL
  [[noreturn]] void AccessError(const char* type_name) const;
  void CheckInactive() const;

  // The value in a plain fixed-size native form; false when NULL (value zero).
  template <typename T>
  bool ReadNative(T& value) const;
  template <typename T>
  void WriteNative(const T& value);

  // Setters of the subclasses raise these for text that is not a number or
  // for numbers outside the field's range.
  [[noreturn]] void InvalidText(const std::string& text, const char* what) const;

 private:
  friend class TDataSet;
  friend class TFields;

  std::string field_name_;
  std::string display_label_;
  TFieldType data_type_;
  int size_;
  int field_no_ = 0;
  TFieldKind field_kind_ = fkData;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  bool default_field_ = false;
  TDataSet* dataset_ = nullptr;
  int calc_offset_ = -1;  // position in the dataset's calculated-field area
  TDataSet* lookup_dataset_ = nullptr;
  std::string key_fields_;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
};

// Fixed-size values are at most 8 bytes in a slot of at most 8 bytes.
template <typename T>
bool TField::ReadNative(T& value) const {
  static_assert(sizeof(T) <= 8);
  uint8_t bytes[8] = {};
  bool present = GetData(std::span<uint8_t>(bytes, static_cast<size_t>(DataSize())));
  value = T{};
  if (present) std::memcpy(&value, bytes, sizeof(T));
  return present;
}

template <typename T>
void TField::WriteNative(const T& value) {
  static_assert(sizeof(T) <= 8);
  uint8_t bytes[8] = {};
  std::memcpy(bytes, &value, sizeof(T));
  SetData(std::span<const uint8_t>(bytes, static_cast<size_t>(DataSize())));
}

}  // namespace frim

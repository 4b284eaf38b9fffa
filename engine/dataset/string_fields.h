#pragma once
// Text fields. Values are UTF-8 at this interface whatever code page the
// records use:
//  TStringField      ftString / ftFixedChar: Size bytes of text in the
//                    records' code page, zero-terminated (DataSize Size + 1).
//  TWideStringField  ftWideString: UTF-16 code units, Size counting bytes,
//                    zero-terminated (DataSize Size + 2).
// Text longer than the field is cut to fit without splitting a character.
// The number, boolean and date accessors convert the text by the locale.

#include "engine/dataset/field.h"

namespace frim {

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TStringField(ftString, size) {}

  bool FixedChar() const { return DataType() == ftFixedChar; }

  std::string AsString() const override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;
  // "T..." and "Y..." read as true, "F...", "N..." and "" as false.
  bool AsBoolean() const override;
  TDateTime AsDateTime() const override;

  // A value holding a NUL is refused ("'a\0b' is not a valid string value
  // for field 'F'"): it could not be read back whole.
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsBoolean(bool value) override;
  void SetAsDateTime(TDateTime value) override;

 protected:
  TStringField(TFieldType type, int size) : TField(type, size) {}
  void CheckNoNul(const std::string& value) const;
  Variant GetAsVariant() const override { return Variant(AsString()); }
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(int size = 40) : TStringField(ftWideString, size) {}

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
};

}  // namespace frim

#pragma once
// Number fields. DisplayText formats with DisplayFormat and Text with
// EditFormat (FormatFloat patterns such as "#########0.00"); without a
// format the plain number is shown. Setting text parses it by the locale
// ("" clears the field). Values outside the field's range, or outside
// MinValue..MaxValue when those are set (not both 0), are refused.
//  TIntegerField   ftInteger, 4 bytes      TSmallintField  ftSmallint, 2 bytes
//  TWordField      ftWord, 2 bytes         TAutoIncField   ftAutoInc, 4 bytes
//  TLargeintField  ftLargeint, 8 bytes     TFloatField     ftFloat, double
//  TCurrencyField  ftCurrency, double      TBCDField       ftBCD, int64 in 1/10,000ths

#include <string>

#include "engine/dataset/field.h"

namespace frim {

class TNumericField : public TField {
 public:
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(std::string format) { edit_format_ = std::move(format); }

 protected:
  using TField::TField;
  // The format for DisplayText (display) or Text; may be empty.
  const std::string& FormatFor(bool display_text) const { return display_text ? display_format_ : edit_format_; }

 private:
  std::string display_format_;
  std::string edit_format_;
};

// Integer fields of every width.
class TIntegerField : public TNumericField {
 public:
  TIntegerField() : TIntegerField(ftInteger) {}

  int64_t MinValue() const { return min_value_; }
  int64_t MaxValue() const { return max_value_; }
  void SetMinValue(int64_t value) { min_value_ = value; }
  void SetMaxValue(int64_t value) { max_value_ = value; }

  std::string AsString() const override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  bool AsBoolean() const override { return AsLargeInt() != 0; }

  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value) override;
  // Rounds to the nearest integer (halves to even).
  void SetAsFloat(double value) override;
  void SetAsBoolean(bool value) override { SetAsLargeInt(value ? 1 : 0); }

 protected:
  explicit TIntegerField(TFieldType type);
  std::string GetText(bool display_text) const override;
  Variant GetAsVariant() const override;

 private:
  int64_t min_value_ = 0;
  int64_t max_value_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};

class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint) {}
};

class TFloatField : public TNumericField {
 public:
  TFloatField() : TFloatField(ftFloat) {}

  // Significant digits of the plain text form (at most 15).
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  // A money value: without a DisplayFormat it shows two decimals with
  // thousand separators.
  bool Currency() const { return currency_; }
  void SetCurrency(bool currency) { currency_ = currency; }
  double MinValue() const { return min_value_; }
  double MaxValue() const { return max_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  void SetMaxValue(double value) { max_value_ = value; }

  std::string AsString() const override;
  int32_t AsInteger() const override;
  int64_t AsLargeInt() const override;
  double AsFloat() const override;

  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  void SetAsFloat(double value) override;

 protected:
  explicit TFloatField(TFieldType type) : TNumericField(type, 0), currency_(type == ftCurrency) {}
  std::string GetText(bool display_text) const override;
  Variant GetAsVariant() const override;
  // Raises for a value outside MinValue..MaxValue.
  void CheckRange(double value) const;
  // The value as stored, without range checks.
  virtual void StoreFloat(double value);

 private:
  int precision_ = 15;
  bool currency_;
  double min_value_ = 0;
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// A fixed-point value with four decimals, stored as a 64-bit integer scaled
// by 10,000; values are rounded half away from zero to 1/10,000.
class TBCDField : public TFloatField {
 public:
  TBCDField() : TFloatField(ftBCD) { SetCurrency(false); }

  double AsFloat() const override;

 protected:
  Variant GetAsVariant() const override { return Variant::Currency(AsFloat()); }
  void StoreFloat(double value) override;
};

}  // namespace frim

#pragma once
// Date and time fields. Values are TDateTime at this interface; the records
// hold time stamps:
//  TDateField      ftDate: day number (0001-01-01 = day 1), 4 bytes in an 8-byte slot
//  TTimeField      ftTime: milliseconds since midnight, 4 bytes in an 8-byte slot
//  TDateTimeField  ftDateTime: double, day number * 86,400,000 + milliseconds
// DisplayText uses DisplayFormat (a FormatDateTime pattern such as
// "dd-mmm-yyyy"); without one, and for Text and AsString, the locale's short
// date / long time forms. Setting text parses it by the locale ("" clears).

#include <string>

#include "engine/dataset/field.h"

namespace frim {

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}

  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }

  TDateTime AsDateTime() const override;
  double AsFloat() const override { return AsDateTime(); }
  std::string AsString() const override { return GetText(false); }

  void SetAsDateTime(TDateTime value) override;
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  void SetAsString(const std::string& value) override;

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  std::string GetText(bool display_text) const override;
  Variant GetAsVariant() const override { return Variant::Date(AsDateTime()); }

 private:
  std::string display_format_;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

}  // namespace frim

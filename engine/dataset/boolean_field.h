#pragma once
// TBooleanField: ftBoolean, stored as a 16-bit value (0 false, else true).
// Its text is taken from DisplayValues, "True;False" unless set; setting
// text accepts a prefix of either display value (in any letter case), "1"
// and "0"; "" clears the field.

#include <string>

#include "engine/dataset/field.h"

namespace frim {

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}

  const std::string& DisplayValues() const { return display_values_; }
  // "TrueText;FalseText"; a missing false text leaves it empty.
  void SetDisplayValues(const std::string& values);

  bool AsBoolean() const override;
  std::string AsString() const override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  int64_t AsLargeInt() const override { return AsInteger(); }

  void SetAsBoolean(bool value) override;
  void SetAsString(const std::string& value) override;
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }
  void SetAsLargeInt(int64_t value) override { SetAsBoolean(value != 0); }

 protected:
  Variant GetAsVariant() const override { return Variant(AsBoolean()); }

 private:
  std::string display_values_ = "True;False";
  std::string true_text_ = "True";
  std::string false_text_ = "False";
};

}  // namespace frim

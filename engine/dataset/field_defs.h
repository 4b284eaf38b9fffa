#pragma once
// TFieldDefs: the field definitions of a dataset (name, type, size, required),
// filled by the dataset when it opens, or by a caller before a table is
// created. Names are unique and compared without regard to letter case.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/field_type.h"

namespace frim {

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType type, int size, bool required, int field_no)
      : name_(std::move(name)), data_type_(type), size_(size), required_(required), field_no_(field_no) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  // Characters for strings (bytes for wide strings), bytes for byte fields, 0 otherwise.
  int Size() const { return size_; }
  bool Required() const { return required_; }
  // 1-based position among the dataset's fields.
  int FieldNo() const { return field_no_; }
  // Digits for BCD fields; 0 when not given.
  int Precision() const { return precision_; }

  void SetDataType(TFieldType type) { data_type_ = type; }
  void SetSize(int size) { size_ = size; }
  void SetRequired(bool required) { required_ = required; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  void SetPrecision(int precision) { precision_ = precision; }

 private:
  std::string name_;
  TFieldType data_type_;
  int size_;
  bool required_;
  int field_no_;
  int precision_ = 0;
};

class TFieldDefs {
 public:
  // Adds a definition numbered after the last one. Raises EDatabaseError for
  // an empty name or a name already defined.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Clear() { items_.clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& Items(int index) { return *items_.at(index); }
  const TFieldDef& Items(int index) const { return *items_.at(index); }
  TFieldDef& operator[](int index) { return Items(index); }
  const TFieldDef& operator[](int index) const { return Items(index); }

  int IndexOf(const std::string& name) const;  // -1 when absent
  // Raises EDatabaseError "Field 'X' not found" when absent.
  TFieldDef& Find(const std::string& name);
  const TFieldDef& Find(const std::string& name) const;

  // Set by the owning dataset so that Update() can ask it for fresh definitions.
  void SetUpdater(std::function<void()> updater) { updater_ = std::move(updater); }
  void Update() {
    if (updater_) updater_();
  }

 private:
  std::vector<std::unique_ptr<TFieldDef>> items_;
  std::function<void()> updater_;
};

}  // namespace frim

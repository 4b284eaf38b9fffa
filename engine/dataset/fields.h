#pragma once
// TFields: the ordered fields of a dataset, owned by it. Lookup by name is
// case-insensitive.

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/field.h"

namespace frim {

class TFields {
 public:
  explicit TFields(TDataSet* dataset) : dataset_(dataset) {}

  int Count() const { return static_cast<int>(items_.size()); }
  TField& Fields(int index) const { return *items_.at(index); }
  TField& operator[](int index) const { return Fields(index); }

  TField* FindField(const std::string& name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TField& FieldByName(const std::string& name) const;
  // The field with that FieldNo, or nullptr.
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;  // -1 when absent

  // Takes the field at `index` (at the end when -1). Raises EDatabaseError
  // for an empty or duplicate name.
  TField& Insert(std::unique_ptr<TField> field, int index = -1);
  // Gives the field back to the caller, detached from the dataset.
  std::unique_ptr<TField> Remove(TField& field);
  void Clear() { items_.clear(); }
  // Destroys the fields the dataset created itself.
  void ClearDefaultFields();

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  TDataSet* dataset_;
  std::vector<std::unique_ptr<TField>> items_;
};

}  // namespace frim

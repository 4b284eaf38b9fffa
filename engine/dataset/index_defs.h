#pragma once
// TIndexDefs: the index definitions of a dataset: a name, the indexed fields
// (names separated by ';') and options. Index and field names are compared
// without regard to letter case.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/set.h"

namespace frim {

enum class TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained,
};
using enum TIndexOption;
using TIndexOptions = TSet<TIndexOption>;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

  const std::string& Name() const { return name_; }
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }
  // The indexed field names, in order.
  std::vector<std::string> FieldList() const;

  void SetFields(std::string fields) { fields_ = std::move(fields); }
  void SetOptions(TIndexOptions options) { options_ = options; }
  // The fields (of Fields(), same separators) sorted descending and compared
  // without regard to case; empty: none, unless the options ask it of all.
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(std::string fields) { desc_fields_ = std::move(fields); }
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(std::string fields) { case_ins_fields_ = std::move(fields); }

 private:
  std::string name_;
  std::string fields_;
  TIndexOptions options_;
  std::string desc_fields_;
  std::string case_ins_fields_;
};

class TIndexDefs {
 public:
  // Raises EDatabaseError when an index of that name exists. The empty name
  // is allowed once (an unnamed primary index).
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options = {});
  void Clear() { items_.clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int index) { return *items_.at(index); }
  const TIndexDef& Items(int index) const { return *items_.at(index); }
  TIndexDef& operator[](int index) { return Items(index); }
  const TIndexDef& operator[](int index) const { return Items(index); }

  int IndexOf(const std::string& name) const;  // -1 when absent
  // Raises EDatabaseError "Index 'X' not found" when absent.
  TIndexDef& Find(const std::string& name);
  const TIndexDef& Find(const std::string& name) const;

  // The index to use for searching or ordering by `fields`: one whose field
  // list equals them, else the first one whose list begins with them. With
  // `case_insensitive` only case-insensitive indexes qualify. nullptr when none.
  const TIndexDef* GetIndexForFields(const std::string& fields, bool case_insensitive) const;

  void SetUpdater(std::function<void()> updater) { updater_ = std::move(updater); }
  void Update() {
    if (updater_) updater_();
  }

 private:
  std::vector<std::unique_ptr<TIndexDef>> items_;
  std::function<void()> updater_;
};

}  // namespace frim

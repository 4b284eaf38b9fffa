#pragma once
// TParam / TParams: the named parameters of an SQL text, each with a data
// type and a value (Null until one is given). ParseSQL finds the `:name`
// markers of a text; names are compared without regard to letter case.

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/field_type.h"
#include "engine/dataset/variant.h"

namespace frim {

enum class TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
using enum TParamType;

class TParam {
 public:
  explicit TParam(std::string name, TFieldType type = ftUnknown, TParamType param_type = ptUnknown)
      : name_(std::move(name)), data_type_(type), param_type_(param_type) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  // Whether a value was given explicitly (master/detail links leave bound
  // parameters alone).
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  const Variant& Value() const { return value_; }
  // Stores the value; an unknown data type is taken from the value's type.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsClear(); }
  void Clear() { value_ = Variant::Null(); }

  // Typed access. Reading a Null parameter gives "", 0 or false.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Writing sets the data type as well.
  void SetAsString(const std::string& value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsCurrency(double value);
  void SetAsBoolean(bool value);
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsDateTime(TDateTime value);

  // Copies type, value and bound flag (not the name).
  void AssignValue(const TParam& source);

 private:
  void Store(TFieldType type, Variant value);

  std::string name_;
  TFieldType data_type_;
  TParamType param_type_;
  bool bound_ = false;
  Variant value_ = Variant::Null();
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { Assign(other); }
  TParams& operator=(const TParams& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  TParam& CreateParam(TFieldType type, const std::string& name, TParamType param_type = ptUnknown);
  void Clear() { items_.clear(); }
  void Remove(const std::string& name);

  int Count() const { return static_cast<int>(items_.size()); }
  TParam& Items(int index) { return *items_.at(index); }
  const TParam& Items(int index) const { return *items_.at(index); }
  TParam& operator[](int index) { return Items(index); }
  const TParam& operator[](int index) const { return Items(index); }

  TParam* FindParam(const std::string& name);
  const TParam* FindParam(const std::string& name) const;
  // Raises EDatabaseError "Parameter 'X' not found".
  TParam& ParamByName(const std::string& name);
  const TParam& ParamByName(const std::string& name) const;

  // Replaces the list with copies of source's parameters.
  void Assign(const TParams& source);
  // For every parameter here, takes type and value of the same-named
  // parameter of source, when there is one.
  void AssignValues(const TParams& source);

  // Returns `sql` with every marker replaced by "?". A marker is ':' followed
  // by a name (letters, digits, '_', non-ASCII bytes) or by a name in double
  // quotes, outside '...', "..." and [...] and outside -- and /* */
  // comments; "::" is not a marker. With do_create the list becomes one
  // parameter per distinct name in order of first appearance, and parameters
  // that were already here keep their type and value.
  std::string ParseSQL(const std::string& sql, bool do_create);

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace frim

#pragma once
// The condition language of a dataset's Filter text, its master/detail
// condition and its find operations (not SQL):
//   expression = term { "or" term }
//   term       = factor { "and" factor }
//   factor     = "not" factor | "(" expression ")" | condition
//   condition  = field operator [value]
//   field      = "[" any name "]" | letters, digits and "_"
//   operator   = "=" "<>" "<=" ">=" "<" ">" "like" "not like" "is null" "is not null"
//   value      = 'text' | "text" | true | false | number
// Keywords ignore letter case and blanks inside them ("is  not null",
// "isnotnull"), and end at a word boundary, so a field named NotPaid or
// OrderNo is a field. Nesting deeper than kMaxSearchNesting is refused.
//
// TSearchParser reads a text into a flat list of operations whose conditions
// carry constants already converted to their field's type (TRecordMatcher),
// then evaluates it either over the whole table as flag arrays (Evaluate) or
// on one record (Test).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter/record_matcher.h"
#include "engine/dataset/dataset_types.h"

namespace frim {

// Deepest nesting of "(" and "not" a text may have.
inline constexpr int kMaxSearchNesting = 1000;

// One byte per record of the table: 1 when the record belongs to the set.
class TBitsArray {
 public:
  TBitsArray() = default;
  explicit TBitsArray(int32_t size) : flags_(static_cast<size_t>(size), 0) {}

  int32_t Size() const { return static_cast<int32_t>(flags_.size()); }
  void Resize(int32_t size) { flags_.assign(static_cast<size_t>(size), 0); }
  void Clear() { std::fill(flags_.begin(), flags_.end(), uint8_t{0}); }
  bool Get(int32_t record_no) const { return flags_.at(static_cast<size_t>(record_no)) != 0; }
  void Set(int32_t record_no, bool value) { flags_.at(static_cast<size_t>(record_no)) = value ? 1 : 0; }
  // Per record; both arrays are of one size.
  void And(const TBitsArray& other);
  void Or(const TBitsArray& other);
  void Not();
  int32_t Count() const;
  // The record numbers in the set, ascending.
  std::vector<int32_t> RecordNumbers() const;

  std::span<uint8_t> Flags() { return flags_; }
  std::span<const uint8_t> Flags() const { return flags_; }

 private:
  std::vector<uint8_t> flags_;
};

enum class TSearchOperationKind : uint8_t {
  sokCondition = 0,
  sokNot = 1,
  sokAnd = 2,
  sokOr = 3,
  sokOpen = 4,   // "("
  sokClose = 5,  // ")"
};
using enum TSearchOperationKind;

struct TSearchOperation {
  TSearchOperationKind Kind = sokCondition;
  TSearchCondition Condition;  // for sokCondition only
};

using TSearchOperations = std::vector<TSearchOperation>;

class TSearchParser {
 public:
  // The matcher (and its table) must outlive the parser.
  explicit TSearchParser(TRecordMatcher& matcher);

  // Reads text into operations. A blank text gives none. Syntax errors raise
  // Exception with the texts of the language (the operations read so far
  // stay but must not be used); constants that do not convert raise the
  // conversion errors. Options: foCaseInsensitive, foNoPartialCompare.
  void Parse(std::string_view text, TFilterOptions options = {});

  // The matching records of the whole table; the array stays valid until the
  // next Evaluate or Parse. With no operation raises "TSearchParser.Parse -
  // Expression is blank.".
  const TBitsArray& Evaluate();
  // Whether one record (a record image or a record buffer beginning with one)
  // matches; same error with no operation.
  bool Test(std::span<const uint8_t> record) const;

  const std::string& Text() const { return text_; }
  TFilterOptions Options() const { return options_; }
  const TSearchOperations& Operations() const { return operations_; }
  int OperationCount() const { return static_cast<int>(operations_.size()); }
  bool Empty() const { return operations_.empty(); }

 private:
  class Reader;
  friend class Reader;

  // Evaluation over flag arrays; pos walks the operations.
  void EvaluateExpression(size_t& pos);
  void EvaluateTerm(size_t& pos);
  void EvaluateFactor(size_t& pos);
  TBitsArray& Push();
  void Pop() { --stack_depth_; }
  TBitsArray& Current() { return *stack_[static_cast<size_t>(stack_depth_ - 1)]; }
  // Evaluation on one record.
  // Without `evaluate` the operand is only stepped over (early stop).
  bool TestExpression(size_t& pos, std::span<const uint8_t> record, bool evaluate) const;
  bool TestTerm(size_t& pos, std::span<const uint8_t> record, bool evaluate) const;
  bool TestFactor(size_t& pos, std::span<const uint8_t> record, bool evaluate) const;
  void RequireOperations() const;

  TRecordMatcher& matcher_;
  std::string text_;
  TFilterOptions options_;
  TSearchOperations operations_;
  // Flag arrays, allocated 5 at a time and kept between evaluations.
  std::vector<std::unique_ptr<TBitsArray>> stack_;
  int stack_depth_ = 0;
  int32_t array_size_ = 0;
};

}  // namespace frim

#pragma once
// The work of one search condition (field, operator, constant) over an open
// table, shared by filters, master/detail conditions, Locate and the Find
// operations:
//  - PrepareValueBuffer turns the constant's text into a record image of the
//    table holding the value in the field's stored form (or marked NULL);
//  - IsRecordMatches tests one record image against the condition;
//  - GetMatchedRecordsArray gives every matching record number, found by
//    binary search in an index whose first field is the condition's field
//    (and, for text fields, whose case rule is the condition's), else by
//    testing every record. LIKE and NOT LIKE always test every record.
// Values compare by the index key comparison (NULL below every value, two
// NULLs equal), so both ways of finding matches give the same set.
//
// The matcher holds no state of its own beyond its data manager; conditions
// carry their prepared value. Callers hold the engine lock; each table access
// takes the data manager's lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace frim {

class TFrimDataManager;
class TKeyComparer;

// Operators by their code.
enum class TSearchOperator : uint8_t {
  soEqual = 0,           // "="
  soNotEqual = 1,        // "<>"
  soLessOrEqual = 2,     // "<="
  soGreaterOrEqual = 3,  // ">="
  soLess = 4,            // "<"
  soGreater = 5,         // ">"
  soLike = 6,            // "like"
  soNotLike = 7,         // "not like"
  soIsNull = 8,          // "is null": "=" against NULL
  soIsNotNull = 9,       // "is not null": "<>" against NULL
};
using enum TSearchOperator;

// A condition's field number for the record-ID column.
inline constexpr int32_t kSearchRecordIdField = -1;

struct TSearchCondition {
  int32_t FieldNo = 0;  // 0-based field number, or kSearchRecordIdField
  std::string FieldName;
  TSearchOperator Operator = soEqual;
  bool Partial = false;          // texts compare over the constant's length only
  bool CaseInsensitive = false;  // texts compare ignoring case
  // A record image of the table with the constant in the field's slot; for
  // "is null" and "is not null" every field is marked NULL.
  std::vector<uint8_t> Value;
  // The one-field comparison of this condition, made by PrepareValueBuffer.
  std::shared_ptr<const TKeyComparer> Keys;
};

class TRecordMatcher {
 public:
  explicit TRecordMatcher(TFrimDataManager& data_manager);

  TFrimDataManager& DataManager() const { return dm_; }

  // kSearchRecordIdField for the record-ID column; raises the data manager's
  // field-not-found error for an unknown name.
  int32_t FieldNo(const std::string& name) const;

  // Fills condition.Value from text by the field's type (condition.FieldNo,
  // Operator and CaseInsensitive must be set). Raises the TFrimDataSet
  // messages for LIKE on a non-text field and for a field type that cannot be
  // searched, and the platform's conversion error for bad text.
  void PrepareValueBuffer(TSearchCondition& condition, std::string_view text) const;
  // The same into a caller's buffer of at least a record's size; a smaller
  // one raises "Error in TFrimDataSet.PrepareValueBuffer - valueBuffer 0 pointer!".
  void PrepareValueBuffer(int32_t field_no, TSearchOperator op, std::string_view text,
                          std::span<uint8_t> value_buffer) const;

  // Whether the record image (at least a record's size) satisfies the
  // condition. An operator outside the table raises "TFrimDataSet.IsRecordMatches -
  // Unsupported search operation in TFrimDataSet.IsRecordMatches".
  bool IsRecordMatches(const TSearchCondition& condition, std::span<const uint8_t> record) const;

  // The record numbers of every matching record, in the order of the index
  // used (ascending record numbers when every record is tested).
  std::vector<int32_t> GetMatchedRecordsArray(const TSearchCondition& condition) const;
  // Sets flags[n] to 1 for every matching record n and leaves the others;
  // flags holds one byte per record of the table.
  void MarkMatchedRecords(const TSearchCondition& condition, std::span<uint8_t> flags) const;

  // The index GetMatchedRecordsArray searches for this condition; -1 when it
  // tests every record.
  int FindConditionIndex(const TSearchCondition& condition) const;
  // The two ways separately. MatchByIndex raises "TFrimDataSet.GetMatchedRecordsArray -
  // Like operator is not supported in GetMatchedRecordsArray procedure." for
  // LIKE and NOT LIKE.
  std::vector<int32_t> MatchByIndex(const TSearchCondition& condition, int index) const;
  std::vector<int32_t> MatchByScan(const TSearchCondition& condition) const;

 private:
  TFrimDataManager& dm_;
};

}  // namespace frim

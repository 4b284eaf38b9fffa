/*
 * Tests search conditions against the records of a table held by a TFrimDataManager and collects
 * the records that match. PrepareValueBuffer turns a constant's text into a record image with the
 * value in the field's own slot and attaches a one-field key comparer. IsRecordMatches then
 * compares that image with a record through the comparer, or by LIKE matching for text fields.
 * GetMatchedRecordsArray and MarkMatchedRecords ask FindConditionIndex for an index whose first
 * key field is the condition's field and walk ranges of its body found by binary search; without
 * one they read and test every record. The methods that read the table take the data manager's
 * recursive lock, so one of them can call another while already holding it.
 */
#include "engine/filter/record_matcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/platform/exception.h"
#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_access.h"
#include "engine/tables/field_codec.h"
#include "engine/tables/index_header.h"
#include "engine/tables/key_compare.h"
#include "engine/tables/key_search.h"
#include "engine/tables/like_match.h"
#include "engine/tables/table_indexes.h"

namespace frim {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool IsTextType(TFieldType type) { return type == ftString || type == ftWideString; }

bool IsLike(TSearchOperator op) { return op == soLike || op == soNotLike; }

// Relies on the operator codes running from 0 to 9 with soIsNotNull last; any byte above it, such
// as 42, counts as unknown.
bool IsKnownOperator(TSearchOperator op) { return static_cast<uint8_t>(op) <= static_cast<uint8_t>(soIsNotNull); }

[[noreturn]] void UnsupportedOperation() {
  throw Exception("TFrimDataSet.IsRecordMatches - Unsupported search operation in TFrimDataSet.IsRecordMatches");
}

// Whether a record whose value r compares to the constant v as
// order = compare(v, r) satisfies the operator "r op v".
bool Satisfies(TSearchOperator op, int order) {
  // Worked case: record value 10 and constant 9 give order = compare(9, 10) < 0, so soGreater
  // holds and soLessOrEqual does not. soIsNull and soIsNotNull reuse "=" and "<>" because their
  // constant image has the field marked NULL.
  switch (op) {
    case soEqual:
    case soIsNull:
      return order == 0;
    case soNotEqual:
    case soIsNotNull:
      return order != 0;
    case soLessOrEqual:
      return order >= 0;
    case soGreaterOrEqual:
      return order <= 0;
    case soLess:
      return order > 0;
    case soGreater:
      return order < 0;
    // LIKE operators and unknown codes end here; every caller shown checks for them before
    // calling.
    default:
      UnsupportedOperation();
  }
}

std::string_view TextAt(std::span<const uint8_t> record, int32_t offset, int32_t size) {
  const char* text = reinterpret_cast<const char*>(record.data() + offset);
  // At most size - 1 bytes are read, stopping at the first zero byte, so the last byte of the slot
  // is never part of the text; a slot of size 9 yields at most 8 characters.
  return std::string_view(text, strnlen(text, static_cast<size_t>(size - 1)));
}

std::u16string WideAt(std::span<const uint8_t> record, int32_t offset, int32_t size) {
  std::u16string text;
  // Two bytes of the slot are kept back and each unit takes two little-endian bytes; a slot of
  // size 22 gives at most 10 units, fewer if a zero unit comes first.
  const size_t capacity = static_cast<size_t>(size - 2) / 2;
  for (size_t i = 0; i < capacity; ++i) {
    const char16_t unit = LoadLE<uint16_t>(record.data() + offset + 2 * i);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

bool IsNullAt(const TRecordLayout& layout, std::span<const uint8_t> record, int field) {
  // One bit per field after NullFlagsOffset, and a set bit marks the field NULL; field 10 is bit 2
  // of the second flag byte.
  return (record[static_cast<size_t>(layout.NullFlagsOffset() + field / 8)] & (1u << (field % 8))) != 0;
}

// The one-field comparison of a condition: ascending, with its case rule.
std::shared_ptr<const TKeyComparer> MakeKeys(const TRecordLayout& layout, int32_t field_no, bool case_insensitive) {
  IndexHeaderType header;
  // A negative field number means the record-ID column, which index headers name by
  // kRecordIdKeyField.
  header.FieldNumbers = {field_no < 0 ? kRecordIdKeyField : field_no};
  header.AscendingFlags = {1};
  header.CaseInsensitiveFlags = {static_cast<uint8_t>(case_insensitive ? 1 : 0)};
  return std::make_shared<const TKeyComparer>(layout, header);
}

// Records of the table fetched for an index search: the search holds two at
// once, so two slots are used in turn.
class RecordSlots {
 public:
  explicit RecordSlots(TFrimDataManager& dm) : dm_(dm) {}
  const uint8_t* Fetch(int32_t record_no) {
    std::vector<uint8_t>& slot = slots_[next_];
    // The slots alternate, so a returned pointer stays valid until the fetch after the next one;
    // the search compares two fetched records at once.
    next_ ^= 1;
    slot.resize(static_cast<size_t>(dm_.RecordSize()));
    dm_.ReadRecord(record_no, slot);
    return slot.data();
  }

 private:
  TFrimDataManager& dm_;
  std::vector<uint8_t> slots_[2];
  int next_ = 0;
};

// A null result, when the manager's index list is of another type, makes every caller treat the
// table as having no usable index.
TTableIndexes* TableIndexes(TFrimDataManager& dm) { return dynamic_cast<TTableIndexes*>(&dm.Indexes()); }

// Calls sink(record_no) for each record in the index body's [from, to).
template <typename Sink>
void EmitRange(std::span<const int32_t> body, int32_t from, int32_t to, Sink& sink) {
  // When from >= to nothing is emitted, so an empty run or range is harmless.
  for (int32_t p = from; p < to; ++p) sink(body[static_cast<size_t>(p)]);
}

}  // namespace

TRecordMatcher::TRecordMatcher(TFrimDataManager& data_manager) : dm_(data_manager) {}

int32_t TRecordMatcher::FieldNo(const std::string& name) const {
  const int32_t field = dm_.InternalGetFieldNo(name, true);
  // Any negative result is reported as the record-ID column.
  return field < 0 ? kSearchRecordIdField : field;
}

void TRecordMatcher::PrepareValueBuffer(TSearchCondition& condition, std::string_view text) const {
  Guard lock(dm_.Lock());
  // The image is one record long and zeroed first; Keys is built afterwards so it follows the
  // condition's final FieldNo and case rule.
  condition.Value.assign(static_cast<size_t>(dm_.RecordSize()), 0);
  PrepareValueBuffer(condition.FieldNo, condition.Operator, text, condition.Value);
  condition.Keys = MakeKeys(dm_.Layout(), condition.FieldNo, condition.CaseInsensitive);
}

void TRecordMatcher::PrepareValueBuffer(int32_t field_no, TSearchOperator op, std::string_view text,
                                        std::span<uint8_t> value_buffer) const {
  Guard lock(dm_.Lock());
  const TRecordLayout& layout = dm_.Layout();
  // An empty span fails the same way as a short one, with the same message.
  if (value_buffer.empty() || value_buffer.size() < static_cast<size_t>(layout.RecordSize())) {
    throw Exception("Error in TFrimDataSet.PrepareValueBuffer - valueBuffer 0 pointer!");
  }
  // Both a negative number and the layout's own record-ID field take the record-ID path, typed as
  // ftAutoInc so that LIKE on it is refused below.
  const bool record_id = field_no < 0 || layout.IsRecordIdField(field_no);
  if (!record_id && field_no >= layout.FieldCount()) {
    throw Exception("Error in TFrimDataSet.PrepareValueBuffer - invalid field number " + std::to_string(field_no) +
                    ".");
  }
  const TFieldType type = record_id ? ftAutoInc : layout.Field(field_no).Type;
  if (IsLike(op) && !IsTextType(type)) {
    throw Exception(
        "Error in TFrimDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!");
  }
  TFieldAccess access(layout, value_buffer.first(static_cast<size_t>(layout.RecordSize())));
  // Because every field starts NULL, returning here for IS NULL and IS NOT NULL leaves a fully
  // NULL image, and the text is ignored.
  access.InitRecord(0);  // every field NULL
  if (op == soIsNull || op == soIsNotNull) return;
  if (record_id) {
    access.SetRecordId(StrToInt(text));
    return;
  }
  switch (type) {
    case ftString:
      access.SetString(field_no, text);
      access.SetNull(field_no, false);  // an empty constant is an empty text, not NULL
      break;
    case ftWideString:
      access.SetWideString(field_no, StringToWide(text));
      access.SetNull(field_no, false);
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
      access.SetInteger(field_no, StrToInt(text));
      break;
    case ftLargeint:
      access.SetInteger(field_no, StrToInt64(text));
      break;
    case ftBoolean:
      // Any text other than "true" in some letter case, such as "yes", gives false rather than a
      // conversion error.
      access.SetBoolean(field_no, AnsiSameText(text, "true"));
      break;
    case ftFloat:
    case ftCurrency:
      access.SetFloat(field_no, StrToFloat(text));
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      access.SetDateTime(field_no, StrToDateTime(text));
      access.SetNull(field_no, false);
      break;
    default:
      throw Exception("Error in TFrimDataSet.PrepareValueBuffer - unsupported field type!");
  }
}

bool TRecordMatcher::IsRecordMatches(const TSearchCondition& condition, std::span<const uint8_t> record) const {
  const TSearchOperator op = condition.Operator;
  if (!IsKnownOperator(op)) UnsupportedOperation();
  const TRecordLayout& layout = dm_.Layout();
  const size_t size = static_cast<size_t>(layout.RecordSize());
  if (record.size() < size || condition.Value.size() < size) {
    throw Exception("Error in TFrimDataSet.IsRecordMatches - record buffer too short.");
  }
  const bool record_id = condition.FieldNo < 0 || layout.IsRecordIdField(condition.FieldNo);
  // The record-ID column is never NULL, so IS NULL is false and IS NOT NULL is true for every
  // record.
  if (record_id && (op == soIsNull || op == soIsNotNull)) return op == soIsNotNull;  // never NULL

  if (IsLike(op)) {
    if (record_id) {
      throw Exception(
          "Error in TFrimDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!");
    }
    const int field = condition.FieldNo;
    // A NULL field fails both LIKE and NOT LIKE, so NOT LIKE is not the complement of LIKE over
    // NULL fields.
    if (IsNullAt(layout, record, field)) return false;
    const TFieldHeader& h = layout.Field(field);
    const int32_t offset = layout.FieldOffset(field);
    bool match;
    if (h.Type == ftString) {
      // The pattern is read from the same offset of the value image, because PrepareValueBuffer
      // wrote the constant into the field's own slot.
      match = LikeMatch(TextAt(record, offset, h.Size), TextAt(condition.Value, offset, h.Size),
                        condition.CaseInsensitive);
    } else if (h.Type == ftWideString) {
      match = LikeMatchWide(WideAt(record, offset, h.Size), WideAt(condition.Value, offset, h.Size),
                            condition.CaseInsensitive);
    } else {
      throw Exception(
          "Error in TFrimDataSet.PrepareValueBuffer - 'like / not like' operation call with not string field!");
    }
    return op == soLike ? match : !match;
  }

  const TKeyComparer* keys = condition.Keys.get();
  std::shared_ptr<const TKeyComparer> made;  // a condition not prepared here
  // A Value filled through the span overload carries no Keys; a comparer is then built for this
  // one call.
  if (keys == nullptr) {
    made = MakeKeys(layout, condition.FieldNo, condition.CaseInsensitive);
    keys = made.get();
  }
  // One key field is compared, constant first, so order has the sign Satisfies expects; Partial
  // limits a text comparison to the constant's length.
  const int order = keys->Compare(condition.Value.data(), record.data(), 1, condition.Partial);
  return Satisfies(op, order);
}

int TRecordMatcher::FindConditionIndex(const TSearchCondition& condition) const {
  Guard lock(dm_.Lock());
  // LIKE and unknown operators never use an index, so the callers fall back to testing every
  // record.
  if (IsLike(condition.Operator) || !IsKnownOperator(condition.Operator)) return -1;
  TTableIndexes* indexes = TableIndexes(dm_);
  if (indexes == nullptr) return -1;
  const TRecordLayout& layout = dm_.Layout();
  const bool record_id = condition.FieldNo < 0 || layout.IsRecordIdField(condition.FieldNo);
  // The case rule only matters for text fields; a case-insensitive condition on an integer field
  // may still use a case-sensitive index.
  const bool text = !record_id && condition.FieldNo < layout.FieldCount() &&
                    IsTextType(layout.Field(condition.FieldNo).Type);
  for (int i = 0; i < indexes->IndexCount(); ++i) {
    const IndexHeaderType& h = indexes->Header(i);
    if (h.FieldCount() == 0) continue;
    const int32_t first = h.FieldNumbers[0];
    const bool first_is_record_id = first == kRecordIdKeyField || layout.IsRecordIdField(first);
    // A record-ID condition accepts an index whose first field is the record-ID column in either
    // form; any other condition needs the same field number.
    if (record_id ? !first_is_record_id : first != condition.FieldNo) continue;
    // Case matters only where texts are compared.
    if (text && h.IsCaseInsensitive(0) != condition.CaseInsensitive) continue;
    // The first qualifying index in list order wins.
    return i;
  }
  return -1;
}

namespace {

// The matching records through the index: the run of keys equal to the
// constant is found by binary search, and every operator is one or two
// ranges around it.
template <typename Sink>
void ForEachIndexMatch(TFrimDataManager& dm, const TSearchCondition& condition, int index, Sink& sink) {
  if (IsLike(condition.Operator)) {
    throw Exception(
        "TFrimDataSet.GetMatchedRecordsArray - Like operator is not supported in GetMatchedRecordsArray procedure.");
  }
  if (!IsKnownOperator(condition.Operator)) UnsupportedOperation();
  TTableIndexes* indexes = TableIndexes(dm);
  if (indexes == nullptr) throw Exception("TFrimDataSet.GetMatchedRecordsArray - the table keeps no index list.");
  const TRecordLayout& layout = dm.Layout();
  if (condition.Value.size() < static_cast<size_t>(layout.RecordSize())) {
    throw Exception("Error in TFrimDataSet.GetMatchedRecordsArray - value buffer too short.");
  }
  const std::span<const int32_t> body = indexes->Body(index);
  const int32_t n = static_cast<int32_t>(body.size());
  const bool record_id = condition.FieldNo < 0 || layout.IsRecordIdField(condition.FieldNo);
  if (record_id && (condition.Operator == soIsNull || condition.Operator == soIsNotNull)) {
    // The record-ID column is never NULL, so IS NOT NULL takes the whole body and IS NULL takes
    // nothing.
    if (condition.Operator == soIsNotNull) EmitRange(body, 0, n, sink);
    return;
  }

  const TKeyComparer& keys = indexes->Keys(index);
  RecordSlots slots(dm);
  const TRecordAccessor records = [&slots](int32_t record_no) { return slots.Fetch(record_no); };
  const TIndexSearcher searcher(keys, body, records);
  const uint8_t* key = condition.Value.data();
  TKeySearch search;
  search.KeyFields = 1;
  search.Partial = condition.Partial;
  search.Exact = true;
  // An exact backward search gives the first entry of the run equal to the constant, which is low;
  // an exact forward search then gives the run's last entry, and high is one past it.
  search.Direction = TSearchDirection::kBackward;
  int32_t low;   // first entry whose key is not below the constant
  int32_t high;  // first entry whose key is above it
  const int32_t first_equal = searcher.FindKey(key, search);
  if (first_equal >= 0) {
    search.Direction = TSearchDirection::kForward;
    low = first_equal;
    high = searcher.FindKey(key, search) + 1;
  } else {
    search.Exact = false;
    // No entry equals the constant, so an inexact search names a neighbour. With ascending keys 1,
    // 3, 5 and constant 4, the neighbour 3 (at = 1) compares below 4, giving low = 2; the
    // neighbour 5 (at = 2) does not, giving low = 2 as well. high = low makes the equal run empty.
    const int32_t at = searcher.FindKey(key, search);
    // Past the end the search names the last entry.
    low = at < 0 ? 0 : (keys.Compare(key, records(body[static_cast<size_t>(at)]), 1, condition.Partial) > 0 ? at + 1 : at);
    high = low;
  }

  // In a descending index the smaller values stand behind the run.
  const bool ascending = indexes->Header(index).IsAscending(0);
  // Ascending keys [1, 3, 3, 5] with constant 3 give low = 1 and high = 3, so "<" emits [0, 1) and
  // ">" emits [3, 4). For descending keys [5, 3, 3, 1], "<" emits [3, 4) instead.
  switch (condition.Operator) {
    case soEqual:
    case soIsNull:
      EmitRange(body, low, high, sink);
      break;
    case soNotEqual:
    case soIsNotNull:
      EmitRange(body, 0, low, sink);
      EmitRange(body, high, n, sink);
      break;
    case soLess:
      ascending ? EmitRange(body, 0, low, sink) : EmitRange(body, high, n, sink);
      break;
    case soLessOrEqual:
      ascending ? EmitRange(body, 0, high, sink) : EmitRange(body, low, n, sink);
      break;
    case soGreater:
      ascending ? EmitRange(body, high, n, sink) : EmitRange(body, 0, low, sink);
      break;
    case soGreaterOrEqual:
      ascending ? EmitRange(body, low, n, sink) : EmitRange(body, 0, high, sink);
      break;
    default:
      UnsupportedOperation();
  }
}

}  // namespace

std::vector<int32_t> TRecordMatcher::MatchByIndex(const TSearchCondition& condition, int index) const {
  Guard lock(dm_.Lock());
  std::vector<int32_t> matches;
  // Matches arrive in index order, not record order.
  auto sink = [&matches](int32_t record_no) { matches.push_back(record_no); };
  ForEachIndexMatch(dm_, condition, index, sink);
  return matches;
}

std::vector<int32_t> TRecordMatcher::MatchByScan(const TSearchCondition& condition) const {
  Guard lock(dm_.Lock());
  std::vector<int32_t> matches;
  // One buffer is reused for every record read.
  std::vector<uint8_t> record(static_cast<size_t>(dm_.RecordSize()));
  const int32_t count = dm_.RecordCount();
  for (int32_t n = 0; n < count; ++n) {
    dm_.ReadRecord(n, record);
    if (IsRecordMatches(condition, record)) matches.push_back(n);
  }
  return matches;
}

std::vector<int32_t> TRecordMatcher::GetMatchedRecordsArray(const TSearchCondition& condition) const {
  Guard lock(dm_.Lock());
  const int index = FindConditionIndex(condition);
  // The two ways return the same set but in different orders: index order, or ascending record
  // numbers.
  return index >= 0 ? MatchByIndex(condition, index) : MatchByScan(condition);
}

void TRecordMatcher::MarkMatchedRecords(const TSearchCondition& condition, std::span<uint8_t> flags) const {
  Guard lock(dm_.Lock());
  const int32_t count = dm_.RecordCount();
  // Bytes of records that do not match are left untouched, so marks from earlier calls stay in
  // place.
  if (flags.size() < static_cast<size_t>(count)) {
    throw Exception("Error in TFrimDataSet.GetMatchedRecordsArray - flag array too short.");
  }
  const int index = FindConditionIndex(condition);
  if (index >= 0) {
    // The span is captured by value, but it still writes into the caller's bytes.
    auto sink = [flags](int32_t record_no) { flags[static_cast<size_t>(record_no)] = 1; };
    ForEachIndexMatch(dm_, condition, index, sink);
    return;
  }
  std::vector<uint8_t> record(static_cast<size_t>(dm_.RecordSize()));
  for (int32_t n = 0; n < count; ++n) {
    dm_.ReadRecord(n, record);
    if (IsRecordMatches(condition, record)) flags[static_cast<size_t>(n)] = 1;
  }
}

}  // namespace frim

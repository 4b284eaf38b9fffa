/*
 * A dataset over a statement's result table that can restrict records by a filter condition and a
 * DISTINCT list, and show only chosen fields under output names. SetResult copies the table's
 * connection properties and, for a live result, the condition, DISTINCT names and visible fields.
 * RecordPassesRestrictions then judges each record image: the condition is evaluated through
 * TRecordSource, which reads columns straight from the image, and DISTINCT is checked against a
 * sorted list of kept record IDs, rebuilt when the table or its link and filter state changes.
 * CreateFields and BindFields map the output names onto the table's fields.
 */
#include "engine/sql/sql_algebra.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/dataset/field_factory.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/platform/text.h"
#include "engine/sql/sql_algebra_rows.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_access.h"
#include "engine/tables/field_def.h"
#include "engine/tables/table_indexes.h"

namespace frim {

// The fields of a record image as expression columns.
class TFrimResultCursor::TRecordSource : public TExprSource {
 public:
  explicit TRecordSource(TFrimResultCursor& cursor) : cursor_(cursor) {}
  void SetRecord(std::span<const uint8_t> record) { record_ = record; }

  // The stored fields by number, and a visible record-ID column (an
  // AutoInc field is kept as the record's ID) as number FieldCount().
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override {
    (void)qualifier;
    const TFrimDataManager& dm = *cursor_.DataManager();
    const TRecordLayout& layout = dm.Layout();
    int found = 0;
    for (int f = 0; f < layout.FieldCount(); ++f) {
      if (AnsiSameText(layout.Field(f).Name, name)) {
        if (found == 0) index = f;
        ++found;
      }
    }
    // The record-ID column only answers when the header marks it visible, and only by the AutoInc
    // field's name.
    if (dm.Header().RecordIdVisibility == kRecordIdVisible && AnsiSameText(dm.Header().AutoIncFieldName, name)) {
      if (found == 0) index = layout.FieldCount();
      ++found;
    }
    return found;
  }
  void ReadColumn(int index, Value& out) const override {
    const TRecordLayout& layout = cursor_.DataManager()->Layout();
    // Only read here; the view's setters are never called.
    TFieldAccess access(layout, std::span<uint8_t>(const_cast<uint8_t*>(record_.data()), record_.size()));
    if (layout.IsRecordIdField(index)) {
      out.SetAutoInc(access.RecordId());
      return;
    }
    const TFieldHeader& header = layout.Field(index);
    const TFieldType type = header.Type;
    // BLOBs keep no bytes in the image, so a condition sees every BLOB column as NULL.
    if (access.IsNull(index) || IsBlobType(type)) {
      out.SetNull(type);
      return;
    }
    switch (type) {
      case ftString:
      case ftFixedChar:
        out.SetString(*access.GetString(index));
        break;
      case ftWideString:
        out.SetWideString(*access.GetWideString(index));
        break;
      case ftSmallint:
        out.SetSmallInt(static_cast<int16_t>(*access.GetInteger(index)));
        break;
      case ftWord:
        out.SetWord(static_cast<uint16_t>(*access.GetInteger(index)));
        break;
      case ftInteger:
        out.SetInteger(static_cast<int32_t>(*access.GetInteger(index)));
        break;
      case ftLargeint:
        out.SetLargeInt(*access.GetInteger(index));
        break;
      case ftBoolean:
        out.SetBoolean(*access.GetBoolean(index));
        break;
      case ftFloat:
      // BCD is read as a float.
      case ftBCD:
        out.SetFloat(*access.GetFloat(index));
        break;
      case ftCurrency:
        out.SetCurrency(*access.GetFloat(index));
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        out.SetDayTime(type, *access.GetDateTime(index));
        break;
      default: {
        // Any other type gives its raw bytes, empty when the view returns none.
        std::vector<uint8_t> bytes = access.GetBytes(index).value_or(std::vector<uint8_t>());
        out.SetBytes(type, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        break;
      }
    }
  }
  TFieldType ColumnType(int index) const override {
    const TRecordLayout& layout = cursor_.DataManager()->Layout();
    return layout.IsRecordIdField(index) ? ftAutoInc : layout.Field(index).Type;
  }
  int ColumnSize(int index) const override {
    const TRecordLayout& layout = cursor_.DataManager()->Layout();
    // The record ID reports size 0; other columns report the size their dataset field would have.
    return layout.IsRecordIdField(index) ? 0 : DatasetFieldSize(layout.Field(index));
  }

 private:
  TFrimResultCursor& cursor_;
  std::span<const uint8_t> record_;
};

// The source keeps a reference to this cursor and calls DataManager() on every read, so it follows
// the open table's layout.
TFrimResultCursor::TFrimResultCursor() : record_source_(std::make_unique<TRecordSource>(*this)) {}

TFrimResultCursor::~TFrimResultCursor() { CloseForDestruction(); }

void TFrimResultCursor::SetResult(const TFrimAO& root) {
  // Only on an inactive cursor; earlier restrictions are dropped before new ones are copied.
  CheckInactive();
  ClearResult();
  TFrimTable& table = *root.ResultTable();
  SetSessionName(table.SessionName());
  // A database name, when set, is used instead of the file name.
  if (!table.DatabaseName().empty()) {
    SetDatabaseName(table.DatabaseName());
  } else {
    SetDatabaseFileName(table.DatabaseFileName());
  }
  SetTableName(table.TableName());
  SetInMemoryFlag(table.InMemory());
  SetPassword(std::string(table.Password()));
  SetIndexName(root.IndexName());
  // A result that is not live gets no condition, DISTINCT list or visible list, so it shows the
  // table's fields unrestricted.
  if (root.IsLive()) {
    filter_ = root.FilterCondition();
    for (const std::string& name : SplitFieldNames(root.DistinctFields())) distinct_fields_.push_back(name);
    visible_ = root.VisibleFields();
    // DISTINCT names output columns: back to the table's fields.
    for (std::string& name : distinct_fields_) {
      for (const TResultField& field : visible_) {
        if (AnsiSameText(field.OutputName, name)) name = field.FieldName;
      }
    }
  }
}

void TFrimResultCursor::ClearResult() {
  filter_.reset();
  // A null layout forces the condition to be bound again, and distinct_built_ false forces the
  // DISTINCT set to be rebuilt, at the next record checked.
  bound_layout_ = nullptr;
  distinct_fields_.clear();
  visible_.clear();
  distinct_keep_.clear();
  distinct_built_ = false;
}

bool TFrimResultCursor::HasRecordRestrictions() const { return filter_ != nullptr || !distinct_fields_.empty(); }

bool TFrimResultCursor::RecordPassesRestrictions(std::span<const uint8_t> record) {
  if (!PassesCondition(record)) return false;
  if (!distinct_fields_.empty()) {
    // The kept IDs are stale when never built, when the table's change counter moved, or when the
    // link and filter generation changed.
    if (!distinct_built_ || distinct_counter_ != DataManager()->Header().ChangeCounter ||
        distinct_filter_generation_ != LinkAndFilterGeneration()) {
      BuildDistinctSet();
    }
    const TRecordLayout& layout = DataManager()->Layout();
    int32_t id;
    std::memcpy(&id, record.data() + layout.RecordIdOffset(), 4);
    // binary_search relies on BuildDistinctSet having sorted the IDs.
    return std::binary_search(distinct_keep_.begin(), distinct_keep_.end(), id);
  }
  return true;
}

bool TFrimResultCursor::PassesCondition(std::span<const uint8_t> record) {
  if (filter_) {
    // Set even when the layout is unchanged, since the bound condition reads whatever record the
    // source points at.
    record_source_->SetRecord(record);
    // Bound again only when the table's layout is another one (reopened).
    const TRecordLayout* layout = &DataManager()->Layout();
    if (bound_layout_ != layout) {
      filter_->Bind(*record_source_);
      bound_layout_ = layout;
    }
    const Value& v = filter_->Evaluate();
    // The condition must give a boolean or NULL; any other type raises 54 with the type's number.
    if (!v.IsNull() && v.Type() != ftBoolean) throw FTblException(54, "", {static_cast<int>(v.Type())});
    // NULL rejects the record just as false does.
    if (v.IsNull() || !v.AsBool()) return false;
  }
  return true;
}

void TFrimResultCursor::BuildDistinctSet() {
  TFrimDataManager& dm = *DataManager();
  const TRecordLayout& layout = dm.Layout();
  std::vector<int> fields;
  for (const std::string& name : distinct_fields_) {
    int index = -1;
    // An unknown name raises 32 with the table name and all DISTINCT names; a name with several
    // matches uses the first.
    if (record_source_->FindColumns("", name, index) == 0) {
      throw FTblException(32, "", {TableName(), JoinNames(distinct_fields_)});
    }
    fields.push_back(index);
  }
  // The first record of every group of equal values stays, among the records
  // every other restriction lets through: a pick from the whole table could
  // keep a record the condition then drops, and lose its value.
  using Key = std::vector<Value>;
  const auto less = [](const Key& a, const Key& b) { return CompareRows(a, b, a.size()) < 0; };
  std::set<Key, decltype(less)> seen(less);
  // One buffer serves every record; record_source_ is left pointing into it after the build, and
  // PassesCondition sets the record again before each evaluation.
  std::vector<uint8_t> record(static_cast<size_t>(layout.RecordSize()));
  distinct_keep_.clear();
  // Records go by number, so each group keeps its lowest-numbered passing record: records 3, 5 and
  // 9 with equal keys keep 3.
  for (int32_t record_no = 0; record_no < dm.RecordCount(); ++record_no) {
    dm.ReadRecord(record_no, record);
    if (!PassesLinkAndFilter(record) || !PassesCondition(record)) continue;
    // Needed when there is no condition, since PassesCondition then sets no record.
    record_source_->SetRecord(record);
    Key key(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) record_source_->ReadColumn(fields[i], key[i]);
    // insert fails for a key CompareRows finds equal to one already seen, so only a group's first
    // record is kept.
    if (seen.insert(std::move(key)).second) {
      int32_t id;
      std::memcpy(&id, record.data() + layout.RecordIdOffset(), 4);
      distinct_keep_.push_back(id);
    }
  }
  std::sort(distinct_keep_.begin(), distinct_keep_.end());
  // Storing the counter and the generation marks the set as current for RecordPassesRestrictions.
  distinct_counter_ = dm.Header().ChangeCounter;
  distinct_filter_generation_ = LinkAndFilterGeneration();
  distinct_built_ = true;
}

void TFrimResultCursor::CreateFields() {
  // Without a visible list the fields are the table's own.
  if (visible_.empty()) {
    TFrimDataSet::CreateFields();
    return;
  }
  for (const TResultField& result_field : visible_) {
    const TFieldDef& def = FieldDefs().Find(result_field.FieldName);
    // Each visible field takes its table field's type and size but carries the output name.
    std::unique_ptr<TField> field = CreateField(def.DataType(), result_field.OutputName, def.Size());
    AddDefaultField(std::move(field));
  }
}

void TFrimResultCursor::BindFields() {
  if (visible_.empty()) {
    TFrimDataSet::BindFields();
    return;
  }
  for (size_t i = 0; i < visible_.size() && i < static_cast<size_t>(FieldCount()); ++i) {
    // Ties each field to its table field's number, so its value comes from that column; the loop
    // stops at the shorter of the two lists.
    Fields()[static_cast<int>(i)].SetFieldNo(FieldDefs().Find(visible_[i].FieldName).FieldNo());
  }
}

}  // namespace frim

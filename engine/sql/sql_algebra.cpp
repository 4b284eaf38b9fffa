#include "engine/sql/sql_algebra.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <random>
#include <cstring>
#include <set>
#include <unordered_map>

#include "engine/access/frim_engine.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/field_access.h"
#include "engine/tables/field_def.h"
#include "engine/tables/key_collation.h"
#include "engine/tables/table_indexes.h"
#include "engine/dataset/field_factory.h"
#include "engine/dataset/index_defs.h"

namespace frim {

namespace {

std::atomic<int> g_temp_tables_alive{0};

// Names of temporary tables in use in this process.
std::mutex& TempNamesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& TempNames() {
  static std::set<std::string> names;
  return names;
}

// Order of two values for sorting and merging: NULL first, two NULLs equal.
int OrderOf(const Value& a, const Value& b) {
  switch (CompareValues(a, b)) {
    case TCompareResult::kLess:
    case TCompareResult::kLeftNull:
      return -1;
    case TCompareResult::kGreater:
    case TCompareResult::kRightNull:
      return 1;
    default:
      return 0;
  }
}

int CompareRows(const std::vector<Value>& a, const std::vector<Value>& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int order = OrderOf(a[i], b[i]);
    if (order != 0) return order;
  }
  return 0;
}

// Order of two values of a key column as an index on it orders them:
// NULL first, texts by the key collation, date-times to the millisecond.
int KeyOrder(const Value& a, const Value& b, TFieldType type) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  const auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
  switch (type) {
    case ftString:
    case ftFixedChar:
      return CompareKeyText(Utf8ToString(a.AsText()), Utf8ToString(b.AsText()), false);
    case ftWideString:
      return CompareKeyWide(a.AsWide(), b.AsWide(), false);
    case ftFloat:
    case ftCurrency: {
      const double x = a.AsDouble();
      const double y = b.AsDouble();
      if (std::isnan(x) || std::isnan(y)) return order(std::isnan(x), std::isnan(y));
      return order(x, y);
    }
    case ftDate:
      return order(a.DateDay(), b.DateDay());
    case ftTime:
      return order(a.TimeMs(), b.TimeMs());
    case ftDateTime:
      return order(std::round(a.DateTimeMs()), std::round(b.DateTimeMs()));
    case ftBoolean:
      return order(a.AsInt() != 0, b.AsInt() != 0);
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      return order(a.AsInt(), b.AsInt());
    default:
      return 0;  // no order of its own
  }
}

// The rank of each row's text in column `slot` under the key collation
// (NULL lowest, texts the collation finds equal share a rank).
std::vector<int32_t> TextRanks(const std::vector<std::vector<Value>>& rows, size_t slot) {
  std::unordered_map<std::string_view, int32_t> ids;
  std::vector<std::string> texts;  // distinct, in the code page
  std::vector<int32_t> id_of(rows.size(), -1);
  for (size_t r = 0; r < rows.size(); ++r) {
    const Value& v = rows[r][slot];
    if (v.IsNull()) continue;
    const auto [it, added] = ids.emplace(v.AsText(), static_cast<int32_t>(texts.size()));
    if (added) texts.push_back(Utf8ToString(v.AsText()));
    id_of[r] = it->second;
  }
  std::vector<int32_t> by_order(texts.size());
  std::iota(by_order.begin(), by_order.end(), 0);
  std::sort(by_order.begin(), by_order.end(), [&](int32_t a, int32_t b) {
    return CompareKeyText(texts[static_cast<size_t>(a)], texts[static_cast<size_t>(b)], false) < 0;
  });
  std::vector<int32_t> rank_of(texts.size());
  int32_t rank = 0;
  for (size_t i = 0; i < by_order.size(); ++i) {
    if (i > 0 && CompareKeyText(texts[static_cast<size_t>(by_order[i - 1])], texts[static_cast<size_t>(by_order[i])],
                                false) != 0) {
      ++rank;
    }
    rank_of[static_cast<size_t>(by_order[i])] = rank;
  }
  std::vector<int32_t> ranks(rows.size(), -1);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (id_of[r] >= 0) ranks[r] = rank_of[static_cast<size_t>(id_of[r])];
  }
  return ranks;
}

TFieldType StoredTypeOf(TFieldType type) {
  if (type == ftAutoInc) return ftInteger;
  if (type == ftUnknown) return ftString;
  return type;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ";") + name;
  return out;
}

bool SameNames(const std::string& list, const std::vector<std::string>& names) {
  const std::vector<std::string> have = SplitFieldNames(list);
  if (have.size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!AnsiSameText(have[i], names[i])) return false;
  }
  return true;
}

// The table's index on the fields: an existing index with exactly these
// fields and descending fields (none case-insensitive), or else a new
// temporary one. Reusing keeps repeated queries from piling up temporary
// indexes on a table that stays open.
std::string IndexFor(TFrimTable& table, const std::vector<std::string>& fields, const std::vector<std::string>& desc) {
  for (const TField* field : table.GetFieldList(JoinNames(fields))) {
    if (!IsIndexableFieldType(StoredTypeOf(field->DataType()))) {
      throw FTblException(39, "", {field->FieldName(), field->FieldName()});
    }
  }
  TIndexDefs& defs = table.IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = defs[i];
    if (def.Options().Contains(ixCaseInsensitive) || !def.CaseInsFields().empty()) continue;
    const bool all_desc = def.Options().Contains(ixDescending);
    if (!SameNames(def.Fields(), fields)) continue;
    if (all_desc ? !SameNames(def.Fields(), desc) : !SameNames(def.DescFields(), desc)) continue;
    return def.Name();
  }
  return table.CreateTemporaryIndex(JoinNames(fields), "", JoinNames(desc));
}

// Makes that index the table's current one.
void UseIndexFor(TFrimTable& table, const std::vector<std::string>& fields, const std::vector<std::string>& desc) {
  table.SetIndexName(IndexFor(table, fields, desc));
}

}  // namespace

// --- values and fields ---

void StoreValue(TField& field, const Value& value) {
  if (value.IsNull()) {
    field.Clear();
    return;
  }
  const TFieldType type = field.DataType();
  if (IsBlobType(type)) {
    field.SetAsString(std::string(value.Type() == ftWideString ? Utf16ToUtf8(value.AsWide()) : value.Bytes()));
    return;
  }
  Value v = value;
  const TFieldType target = type == ftAutoInc ? ftInteger : (type == ftBCD ? ftCurrency : type);
  if (v.Type() != target) ConvertValue(v, target);
  switch (target) {
    case ftString:
    case ftFixedChar:
      field.SetAsString(std::string(v.AsText()));
      break;
    case ftWideString:
      field.SetAsString(Utf16ToUtf8(v.AsWide()));
      break;
    case ftSmallint:
    case ftWord:
    case ftInteger:
      field.SetAsInteger(static_cast<int32_t>(v.AsInt()));
      break;
    case ftLargeint:
      field.SetAsLargeInt(v.AsInt());
      break;
    case ftBoolean:
      field.SetAsBoolean(v.AsBool());
      break;
    case ftFloat:
    case ftCurrency:
      field.SetAsFloat(v.AsDouble());
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      field.SetAsDateTime(v.AsDayTime());
      break;
    default:
      field.SetAsString(std::string(v.Bytes()));
      break;
  }
}

namespace {
std::mutex g_name_mutex;
std::function<int32_t()> g_name_source;
}  // namespace

void SetGeneratedNameSource(std::function<int32_t()> source) {
  std::lock_guard<std::mutex> lock(g_name_mutex);
  g_name_source = std::move(source);
}

int32_t GeneratedNameNumber() {
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(g_name_mutex);
  if (g_name_source) return g_name_source() % 100000;
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return static_cast<int32_t>((random() % 100000 + static_cast<uint64_t>(ticks)) % 100000);
}

// --- temporary tables ---

TFrimTempTable::TFrimTempTable(const TFrimQueryContext& context, const std::vector<Column>& columns) {
  table_ = std::make_unique<TFrimTable>();
  table_->SetSessionName(context.SessionName);
  if (!context.DatabaseName.empty()) {
    table_->SetDatabaseName(context.DatabaseName);
  } else {
    table_->SetDatabaseFileName(context.DatabaseFileName);
  }
  table_->SetInMemory(true);
  {
    // A name already taken, by another temporary table or a table of the
    // database, is passed over for the next one. The engine lock comes
    // first, as everywhere.
    std::lock_guard<std::recursive_mutex> engine(TFrimEngine::Instance().EngineLock());
    std::lock_guard<std::mutex> lock(TempNamesMutex());
    int32_t number = GeneratedNameNumber();
    for (int tries = 0;; ++tries) {
      if (tries == 100000) throw FTblException(1089, "");
      name_ = "@TABLE" + std::to_string(number);
      table_->SetTableName(name_);
      if (TempNames().count(name_) == 0 && !table_->Exists()) break;
      number = (number + 1) % 100000;
    }
    TempNames().insert(name_);
  }
  ++g_temp_tables_alive;
  try {
    for (const Column& column : columns) {
      const TFieldType type = StoredTypeOf(column.Type);
      int size = 0;
      if (type == ftString || type == ftWideString || type == ftBytes || type == ftFixedChar) {
        size = std::clamp(column.Size, 1, 8000);
      }
      table_->FieldDefs().Add(column.Name, type, size);
    }
    table_->CreateTable();
    table_->Open();
  } catch (...) {
    table_->Close();
    {
      std::lock_guard<std::mutex> lock(TempNamesMutex());
      TempNames().erase(name_);
    }
    --g_temp_tables_alive;
    throw;
  }
}

TFrimTempTable::~TFrimTempTable() {
  try {
    table_->Close();
    table_->DeleteTable();
  } catch (...) {
    // Removing a copy must not hide the error that ends its use.
  }
  {
    std::lock_guard<std::mutex> lock(TempNamesMutex());
    TempNames().erase(name_);
  }
  --g_temp_tables_alive;
}

void TFrimTempTable::Append(const std::vector<Value>& row) {
  table_->BeginDirectInsert();
  try {
    for (size_t i = 0; i < row.size(); ++i) StoreValue(table_->Fields()[static_cast<int>(i)], row[i]);
    table_->EndDirectInsert();
  } catch (...) {
    table_->CancelDirectInsert();
    throw;
  }
}

int TempTablesAlive() { return g_temp_tables_alive.load(); }

// --- TFrimAO ---

TFrimAO::TFrimAO(const TFrimQueryContext& context) : context_(context) {}

TFrimAO::~TFrimAO() = default;

int TFrimAO::AddComputedColumn(std::unique_ptr<TFTblExprNode> expression, const std::string& name) {
  expression->Bind(ItemSource());
  const TFieldType type = expression->ResultType();
  TFTblFieldLink& link =
      AddColumn(name, type == ftUnknown ? ftString : type, std::max(expression->DisplaySize(), 1), "", "");
  link.HasAggregate = expression->HasAggregate();
  link.Expression = std::move(expression);
  return ColumnCount() - 1;
}

TFTblFieldLink& TFrimAO::AddColumn(const std::string& name, TFieldType type, int size,
                                        const std::string& table_name, const std::string& alias) {
  TFTblFieldLink link;
  link.ColumnName = name;
  link.OutputName = name;
  link.ColumnType = type;
  link.ColumnSize = size;
  link.OwnerNode = this;
  link.TableName = table_name;
  link.Alias = alias;
  columns_.push_back(std::move(link));
  return columns_.back();
}

void TFrimAO::AddChildColumn(const TFTblFieldLink& from, const std::string& name, int source_child,
                             int source_column) {
  TFTblFieldLink& link = AddColumn(name, from.ColumnType, from.ColumnSize, from.TableName, from.Alias);
  link.SourceChild = source_child;
  link.SourceColumn = source_column;
}

void TFrimAO::Select(int column, const std::string& output_name) {
  selected_.push_back(column);
  selected_names_.push_back(output_name);
  TFTblFieldLink& link = Column(column);
  link.Hidden = false;
  link.OutputName = output_name;
}

void TFrimAO::SelectAll() {
  for (int i = 0; i < ColumnCount(); ++i) {
    if (!Column(i).Expression) Select(i, Column(i).ColumnName);
  }
}

int TFrimAO::FindColumns(std::string_view qualifier, std::string_view name, int& index) const {
  int found = 0;
  for (int i = 0; i < ColumnCount(); ++i) {
    const TFTblFieldLink& link = Column(i);
    if (link.Expression) continue;
    if (!AnsiSameText(link.ColumnName, name)) continue;
    if (!qualifier.empty() && !AnsiSameText(qualifier, link.TableName) &&
        !(link.Alias.size() > 0 && AnsiSameText(qualifier, link.Alias))) {
      continue;
    }
    if (found == 0) index = i;
    ++found;
  }
  return found;
}

void TFrimAO::ReadColumn(int index, Value& out) const {
  const TFTblFieldLink& link = Column(index);
  if (memory_rows_) {
    const int slot = slot_[static_cast<size_t>(index)];
    if (slot < 0 || row_at_ >= rows_.size()) {
      out.SetNull(link.ColumnType);
    } else {
      out = rows_[row_at_][static_cast<size_t>(slot)];
    }
  } else if (materialized_) {
    if (link.ResultFieldNo < 0) {
      out.SetNull(link.ColumnType);
    } else {
      if (result_scan_ && !result_scan_->Eof()) {
        result_scan_->Read(link.ResultFieldNo, out);
      } else {
        LoadValue(ResultTable()->Fields()[link.ResultFieldNo], out);
      }
    }
  } else if (link.Expression) {
    out = link.Expression->Evaluate();
  } else {
    ReadSource(index, out);
  }
}

int TFrimAO::TableCount() const {
  return (left_ ? left_->TableCount() : 0) + (right_ ? right_->TableCount() : 0);
}

void TFrimAO::AddFilter(std::unique_ptr<TFTblExprNode> conjunct) {
  conjunct->Bind(*this);
  filter_.push_back(std::move(conjunct));
}

std::unique_ptr<TFTblExprNode> TFrimAO::FilterCondition() const {
  if (filter_.empty()) return nullptr;
  if (filter_.size() == 1) return filter_[0]->Clone();
  auto all = std::make_unique<TFTblExprNodeBoolean>(opAnd);
  for (const auto& conjunct : filter_) all->AddChild(conjunct->Clone());
  return all;
}

void TFrimAO::SetSort(std::vector<int> columns, std::vector<bool> descending) {
  sort_columns_ = std::move(columns);
  sort_descending_ = std::move(descending);
  std::vector<std::string> names;
  std::vector<std::string> desc;
  for (size_t i = 0; i < sort_columns_.size(); ++i) {
    names.push_back(Column(sort_columns_[i]).ColumnName);
    if (sort_descending_[i]) desc.push_back(Column(sort_columns_[i]).ColumnName);
  }
  sort_fields_ = JoinNames(names);
  desc_fields_ = JoinNames(desc);
}

void TFrimAO::SetDistinct(bool distinct) {
  distinct_ = distinct;
  std::vector<std::string> names;
  if (distinct) {
    names = selected_names_;
  }
  distinct_fields_ = JoinNames(names);
}

bool TFrimAO::PassesFilter() {
  for (const auto& conjunct : filter_) {
    const Value& v = conjunct->Evaluate();
    if (v.IsNull()) return false;
    if (v.Type() != ftBoolean) throw FTblException(47, "", {static_cast<int>(v.Type())});
    if (!v.AsBool()) return false;
  }
  return true;
}

void TFrimAO::SetChildren(std::unique_ptr<TFrimAO> left, std::unique_ptr<TFrimAO> right) {
  left_ = std::move(left);
  right_ = std::move(right);
}

void TFrimAO::ReleaseChildren() {
  left_.reset();
  right_.reset();
}

void TFrimAO::MarkFields(const TFTblExprNode& expression, const TExprSource& source, std::vector<bool>& marks) {
  if (const auto* field = dynamic_cast<const TFTblExprNodeField*>(&expression)) {
    const int index = field->FieldIndex();
    if (field->Source() == &source && index >= 0 && static_cast<size_t>(index) < marks.size()) {
      marks[static_cast<size_t>(index)] = true;
    }
  }
  for (const auto& child : expression.Children()) {
    if (child) MarkFields(*child, source, marks);
  }
}

std::vector<bool> TFrimAO::OwnReads(bool root) {
  std::vector<bool> reads(columns_.size(), false);
  if (root) {
    for (int c : selected_) reads[static_cast<size_t>(c)] = true;
    for (int c : sort_columns_) reads[static_cast<size_t>(c)] = true;
  } else if (needed_.size() == columns_.size()) {
    reads = needed_;
  } else {
    reads.assign(columns_.size(), true);
  }
  for (const auto& conjunct : filter_) MarkFields(*conjunct, *this, reads);
  // Computed columns read plain ones of this node.
  if (&ItemSource() == this) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (reads[c] && columns_[c].Expression) MarkFields(*columns_[c].Expression, *this, reads);
    }
  }
  return reads;
}

void TFrimAO::Open(bool root) {
  if (opened_) return;
  if (!ChildrenAreRoots() && (left_ || right_)) NeedChildColumns(OwnReads(root));
  if (left_) left_->Open(ChildrenAreRoots());
  if (right_) right_->Open(ChildrenAreRoots());
  Materialize(root);
  opened_ = true;
}

TFrimTable* TFrimAO::ResultTable() const { return result_ ? &result_->Table() : nullptr; }

std::string TFrimAO::IndexName() const {
  TFrimTable* table = ResultTable();
  return table ? table->IndexName() : std::string();
}

std::string TFrimAOTable::IndexName() const { return order_index_.empty() ? TFrimAO::IndexName() : order_index_; }

bool TFrimAO::IsLive() const { return dynamic_cast<const TFrimAOTable*>(this) != nullptr; }

std::vector<int> TFrimAO::NeededColumns() const {
  std::vector<int> columns;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (needed_.size() != columns_.size() || needed_[c]) columns.push_back(static_cast<int>(c));
  }
  return columns;
}

void TFrimAO::Materialize(bool root) {
  if (!root) {
    // Below the root the copy stays in memory, holding only what the parent
    // reads, each value as a table copy would give it back.
    const std::vector<int> columns = NeededColumns();
    slot_.assign(columns_.size(), -1);
    for (auto& link : columns_) link.ResultFieldNo = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
      slot_[static_cast<size_t>(columns[i])] = static_cast<int>(i);
      Column(columns[i]).ResultFieldNo = static_cast<int>(i);
    }
    std::vector<std::vector<Value>> rows;
    Produce([&] {
      if (!PassesFilter()) return;
      std::vector<Value> row(columns.size());
      for (size_t i = 0; i < columns.size(); ++i) {
        ReadColumn(columns[i], row[i]);
        const TFieldType stored = StoredTypeOf(Column(columns[i]).ColumnType);
        if (!row[i].IsNull() && row[i].Type() == ftAutoInc && stored != ftAutoInc) ConvertValue(row[i], stored);
      }
      rows.push_back(std::move(row));
    });
    rows_ = std::move(rows);
    row_at_ = 0;
    memory_rows_ = true;
    materialized_ = true;
    ReleaseChildren();
    return;
  }
  std::vector<int> columns = selected_;
  // Output names must be distinct field names: a taken one gets "_1", "_2", ...
  std::vector<TFrimTempTable::Column> fields;
  std::vector<std::string> taken;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TFTblFieldLink& link = Column(columns[i]);
    std::string name = SelectedName(i);
    const std::string base = name;
    for (int n = 1; std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return AnsiSameText(t, name); });
         ++n) {
      name = base + "_" + std::to_string(n);
    }
    taken.push_back(name);
    fields.push_back({name, link.ColumnType, link.ColumnSize});
  }
  auto result = std::make_unique<TFrimTempTable>(context_, fields);

  const bool sorted = !sort_columns_.empty();
  const bool distinct = distinct_;
  std::vector<std::vector<Value>> rows;
  std::vector<Value> row;
  Produce([&] {
    if (!PassesFilter()) return;
    row.assign(columns.size() + (sorted ? sort_columns_.size() : 0), Value());
    for (size_t i = 0; i < columns.size(); ++i) ReadColumn(columns[i], row[i]);
    if (sorted) {
      for (size_t i = 0; i < sort_columns_.size(); ++i) ReadColumn(sort_columns_[i], row[columns.size() + i]);
    }
    if (sorted || distinct) {
      rows.push_back(row);
    } else {
      result->Append(row);
    }
  });
  if (distinct) {
    const size_t n = columns.size();
    std::stable_sort(rows.begin(), rows.end(), [n](const auto& a, const auto& b) { return CompareRows(a, b, n) < 0; });
    rows.erase(std::unique(rows.begin(), rows.end(), [n](const auto& a, const auto& b) { return CompareRows(a, b, n) == 0; }),
               rows.end());
  }
  if (sorted) {
    const size_t base = columns.size();
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      for (size_t i = 0; i < sort_columns_.size(); ++i) {
        const int order = OrderOf(a[base + i], b[base + i]);
        if (order != 0) return sort_descending_[i] ? order > 0 : order < 0;
      }
      return false;
    });
  }
  for (auto& r : rows) {
    r.resize(columns.size());
    result->Append(r);
  }
  result->Table().First();
  for (auto& link : columns_) link.ResultFieldNo = -1;
  for (size_t i = 0; i < columns.size(); ++i) Column(columns[i]).ResultFieldNo = static_cast<int>(i);
  result_ = std::move(result);
  materialized_ = true;
  ReleaseChildren();
}

bool TFrimAO::CursorRowPasses() { return materialized_ || PassesFilter(); }

// A node with children walks its copy, whose rows all passed its filter.
void TFrimAO::CursorFirst() {
  if (memory_rows_) {
    row_at_ = 0;
    return;
  }
  if (!result_scan_) result_scan_ = std::make_unique<TRecordScan>(*ResultTable());
  result_scan_->First();
  while (!result_scan_->Eof() && !CursorRowPasses()) result_scan_->Next();
}

void TFrimAO::CursorNext() {
  if (memory_rows_) {
    ++row_at_;
    return;
  }
  result_scan_->Next();
  while (!result_scan_->Eof() && !CursorRowPasses()) result_scan_->Next();
}

bool TFrimAO::CursorEof() const {
  if (memory_rows_) return row_at_ >= rows_.size();
  return !result_scan_ || result_scan_->Eof();
}

void TFrimAO::OrderResultBy(const std::vector<int>& columns) {
  if (columns.empty()) return;
  if (memory_rows_ || LoadRows()) {
    std::vector<size_t> slots;
    std::vector<TFieldType> types;
    for (int column : columns) {
      const TFTblFieldLink& link = Column(column);
      const TFieldType type = StoredTypeOf(link.ColumnType);
      if (!IsIndexableFieldType(type)) throw FTblException(39, "", {link.ColumnName, link.ColumnName});
      const int slot = slot_[static_cast<size_t>(column)];
      if (slot < 0) throw FTblException(46, "", {link.TableName, link.ColumnName, column, 0});
      slots.push_back(static_cast<size_t>(slot));
      types.push_back(type);
    }
    // Texts are ranked once (the collation is costly), then rows compare ranks.
    std::vector<std::vector<int32_t>> ranks(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
      if (types[k] == ftString || types[k] == ftFixedChar) ranks[k] = TextRanks(rows_, slots[k]);
    }
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      for (size_t k = 0; k < slots.size(); ++k) {
        const int c = ranks[k].empty() ? KeyOrder(rows_[x][slots[k]], rows_[y][slots[k]], types[k])
                                       : (ranks[k][x] < ranks[k][y] ? -1 : ranks[k][x] > ranks[k][y] ? 1 : 0);
        if (c != 0) return c < 0;
      }
      return false;
    });
    std::vector<std::vector<Value>> sorted;
    sorted.reserve(rows_.size());
    for (size_t i : order) sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);
    row_at_ = 0;
    return;
  }
  TFrimTable& table = *ResultTable();
  std::vector<std::string> names;
  for (int column : columns) {
    const TFTblFieldLink& link = Column(column);
    const int field_no = materialized_ ? link.ResultFieldNo : link.SourceFieldNo;
    if (field_no < 0) throw FTblException(46, "", {table.TableName(), link.ColumnName, column, 0});
    const TField& field = table.Fields()[field_no];
    if (!IsIndexableFieldType(StoredTypeOf(field.DataType()))) {
      throw FTblException(39, "", {link.ColumnName, link.ColumnName});
    }
    names.push_back(field.FieldName());
  }
  if (names.empty()) return;
  UseIndexFor(table, names, {});
}

// --- TFrimAOTable ---

TFrimAOTable::TFrimAOTable(const TFrimQueryContext& context, const Source& source)
    : TFrimAO(context), source_(source), table_(std::make_unique<TFrimTable>()) {
  const bool in_memory = source.Memory || context.InMemory;
  std::string database = source.DatabaseName.empty() ? context.DatabaseName : source.DatabaseName;
  try {
    table_->SetSessionName(context.SessionName);
    if (!database.empty()) {
      table_->SetDatabaseName(database);
    } else {
      table_->SetDatabaseFileName(context.DatabaseFileName);
    }
    table_->SetTableName(source.TableName);
    table_->SetPassword(source.Password);
    table_->SetInMemory(in_memory);
    table_->Open();
    if (context.Keeper) context.Keeper->Keep(*table_);
  } catch (const Exception& e) {
    FTblException error(4, "", {source.TableName, database, context.DatabaseFileName, in_memory ? 1 : 0});
    error.SetDetail(e.Message());
    throw error;
  }
  for (int i = 0; i < table_->FieldCount(); ++i) {
    const TField& field = table_->Fields()[i];
    AddColumn(field.FieldName(), field.DataType(), field.Size(), source.TableName, source.Alias).SourceFieldNo = i;
  }
}

TFrimAOTable::~TFrimAOTable() = default;

void TFrimAOTable::Open(bool root) {
  // The base table is the result; ORDER BY of a live result picks its index,
  // for the result's own cursor: the statement's cursor on the table need
  // not put every record in that order.
  if (!root || SortFields().empty()) return;
  order_index_ = IndexFor(*table_, SplitFieldNames(SortFields()), SplitFieldNames(DescFields()));
}

std::vector<TResultField> TFrimAOTable::VisibleFields() const {
  std::vector<TResultField> fields;
  if (!explicit_fields_) return fields;
  std::vector<std::string> taken;
  for (size_t i = 0; i < Selected().size(); ++i) {
    const TFTblFieldLink& link = Column(Selected()[i]);
    std::string name = SelectedName(i);
    const std::string base = name;
    for (int n = 1; std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return AnsiSameText(t, name); });
         ++n) {
      name = base + "_" + std::to_string(n);
    }
    taken.push_back(name);
    fields.push_back({link.ColumnName, name});
  }
  return fields;
}

void TFrimAOTable::Produce(const std::function<void()>& emit) {
  if (!scan_) scan_ = std::make_unique<TRecordScan>(*table_);
  for (scan_->First(); !scan_->Eof(); scan_->Next()) emit();
}

void TFrimAOTable::SkipRefused() {
  while (!scan_->Eof() && !PassesFilter()) scan_->Next();
}

bool TFrimAOTable::LoadRows() {
  // Record-number order, as a new index breaks ties.
  const std::vector<int> columns = NeededColumns();
  slot_.assign(static_cast<size_t>(ColumnCount()), -1);
  for (size_t i = 0; i < columns.size(); ++i) slot_[static_cast<size_t>(columns[i])] = static_cast<int>(i);
  scan_ = std::make_unique<TRecordScan>(*table_, true);
  std::vector<std::vector<Value>> rows;
  for (scan_->First(); !scan_->Eof(); scan_->Next()) {
    if (!PassesFilter()) continue;
    std::vector<Value> row(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) ReadSource(columns[i], row[i]);
    rows.push_back(std::move(row));
  }
  scan_.reset();
  rows_ = std::move(rows);
  row_at_ = 0;
  memory_rows_ = true;
  return true;
}

void TFrimAOTable::CursorFirst() {
  if (memory_rows_) {
    TFrimAO::CursorFirst();
    return;
  }
  if (!scan_) scan_ = std::make_unique<TRecordScan>(*table_);
  scan_->First();
  SkipRefused();
}

void TFrimAOTable::CursorNext() {
  if (memory_rows_) {
    TFrimAO::CursorNext();
    return;
  }
  scan_->Next();
  SkipRefused();
}

bool TFrimAOTable::CursorEof() const {
  if (memory_rows_) return TFrimAO::CursorEof();
  return !scan_ || scan_->Eof();
}

void TFrimAOTable::ReadSource(int index, Value& out) const {
  if (scan_ && !scan_->Eof()) {
    scan_->Read(Column(index).SourceFieldNo, out);
    return;
  }
  LoadValue(table_->Fields()[Column(index).SourceFieldNo], out);
}

// --- TFrimAOJoin ---

TFrimAOJoin::TFrimAOJoin(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left,
                         std::unique_ptr<TFrimAO> right, TJoinType type)
    : TFrimAO(context), type_(type) {
  left_count_ = left->ColumnCount();
  for (int side = 0; side < 2; ++side) {
    TFrimAO& child = side == 0 ? *left : *right;
    for (int i = 0; i < child.ColumnCount(); ++i) {
      const TFTblFieldLink& from = child.Column(i);
      AddChildColumn(from, from.Expression ? from.OutputName : from.ColumnName, side, i);
    }
  }
  SetChildren(std::move(left), std::move(right));
}

void TFrimAOJoin::AddKey(int left_column, int right_column) {
  const TFTblFieldLink& a = Column(left_column);
  const TFTblFieldLink& b = Column(right_column);
  if (a.SourceChild == b.SourceChild) {
    throw FTblException(27, "", {a.ColumnName, b.ColumnName, left_column, right_column});
  }
  if (a.SourceChild == 1) std::swap(left_column, right_column);
  left_keys_.push_back(Column(left_column).SourceColumn);
  right_keys_.push_back(Column(right_column).SourceColumn);
}

int TFrimAOJoin::TableCount() const { return TFrimAO::TableCount(); }

void TFrimAOJoin::NeedChildColumns(const std::vector<bool>& reads) {
  left_reads_.assign(static_cast<size_t>(left_->ColumnCount()), false);
  right_reads_.assign(static_cast<size_t>(right_->ColumnCount()), false);
  for (int c = 0; c < ColumnCount(); ++c) {
    const TFTblFieldLink& link = Column(c);
    if (!reads[static_cast<size_t>(c)] || link.Expression || link.SourceChild < 0) continue;
    (link.SourceChild == 0 ? left_reads_ : right_reads_)[static_cast<size_t>(link.SourceColumn)] = true;
  }
  for (int k : left_keys_) left_reads_[static_cast<size_t>(k)] = true;
  for (int k : right_keys_) right_reads_[static_cast<size_t>(k)] = true;
  left_->SetNeeded(left_reads_);
  right_->SetNeeded(right_reads_);
}

void TFrimAOJoin::ReadRow(TFrimAO& child, const std::vector<bool>& reads, std::vector<Value>& row) {
  row.resize(static_cast<size_t>(child.ColumnCount()));
  for (int i = 0; i < child.ColumnCount(); ++i) {
    const size_t at = static_cast<size_t>(i);
    if (reads.size() == row.size() && !reads[at]) {
      row[at].SetNull(child.ColumnType(i));
    } else {
      child.ReadColumn(i, row[at]);
    }
  }
}

int TFrimAOJoin::CompareKeys(const std::vector<Value>& left, const std::vector<Value>& right) const {
  for (size_t k = 0; k < left_keys_.size(); ++k) {
    const int order = OrderOf(left[static_cast<size_t>(left_keys_[k])], right[static_cast<size_t>(right_keys_[k])]);
    if (order != 0) return order;
  }
  return 0;
}

bool TFrimAOJoin::HasNullKey(const std::vector<Value>& row, const std::vector<int>& keys) const {
  return std::any_of(keys.begin(), keys.end(), [&](int k) { return row[static_cast<size_t>(k)].IsNull(); });
}

void TFrimAOJoin::Produce(const std::function<void()>& emit) {
  TFrimAO& left = *left_;
  TFrimAO& right = *right_;
  const bool keep_left = type_ == jtLeft || type_ == jtFull;
  const bool keep_right = type_ == jtRight || type_ == jtFull;
  if (left_keys_.empty()) {
    // Every combination; an outer join without keys still keeps a lone side.
    bool right_empty = true;
    for (left.CursorFirst(); !left.CursorEof(); left.CursorNext()) {
      ReadRow(left, left_reads_, left_row_);
      for (right.CursorFirst(); !right.CursorEof(); right.CursorNext()) {
        right_empty = false;
        ReadRow(right, right_reads_, right_row_);
        emit();
      }
      if (right_empty && keep_left) {
        right_row_.clear();
        emit();
      }
    }
    if (keep_right) {
      right.CursorFirst();
      left.CursorFirst();
      if (left.CursorEof()) {
        left_row_.clear();
        for (; !right.CursorEof(); right.CursorNext()) {
          ReadRow(right, right_reads_, right_row_);
          emit();
        }
      }
    }
    return;
  }
  left.OrderResultBy(left_keys_);
  right.OrderResultBy(right_keys_);
  left.CursorFirst();
  right.CursorFirst();
  std::vector<Value> l;
  std::vector<Value> r;
  if (!left.CursorEof()) ReadRow(left, left_reads_, l);
  if (!right.CursorEof()) ReadRow(right, right_reads_, r);
  std::vector<std::vector<Value>> right_group;
  while (!left.CursorEof() || !right.CursorEof()) {
    int order;
    if (left.CursorEof()) {
      order = 1;
    } else if (right.CursorEof()) {
      order = -1;
    } else if (HasNullKey(l, left_keys_)) {
      order = -1;
    } else if (HasNullKey(r, right_keys_)) {
      order = 1;
    } else {
      order = CompareKeys(l, r);
    }
    if (order < 0) {
      if (keep_left) {
        left_row_ = l;
        right_row_.clear();
        emit();
      }
      left.CursorNext();
      if (!left.CursorEof()) ReadRow(left, left_reads_, l);
      continue;
    }
    if (order > 0) {
      if (keep_right) {
        left_row_.clear();
        right_row_ = r;
        emit();
      }
      right.CursorNext();
      if (!right.CursorEof()) ReadRow(right, right_reads_, r);
      continue;
    }
    // Equal keys: the run of right rows with this key meets every left row with it.
    right_group.clear();
    const std::vector<Value> key_row = r;
    while (!right.CursorEof() && CompareKeys(l, r) == 0) {
      right_group.push_back(r);
      right.CursorNext();
      if (!right.CursorEof()) ReadRow(right, right_reads_, r);
    }
    while (!left.CursorEof() && !HasNullKey(l, left_keys_) && CompareKeys(l, key_row) == 0) {
      left_row_ = l;
      for (const auto& partner : right_group) {
        right_row_ = partner;
        emit();
      }
      left.CursorNext();
      if (!left.CursorEof()) ReadRow(left, left_reads_, l);
    }
  }
}

void TFrimAOJoin::ReadSource(int index, Value& out) const {
  const TFTblFieldLink& link = Column(index);
  const std::vector<Value>& row = link.SourceChild == 0 ? left_row_ : right_row_;
  if (row.empty()) {
    out.SetNull(link.ColumnType);
  } else {
    out = row[static_cast<size_t>(link.SourceColumn)];
  }
}

// --- TFrimAOTableExpr ---

TFrimAOTableExpr::TFrimAOTableExpr(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child)
    : TFrimAO(context) {
  for (int i = 0; i < child->ColumnCount(); ++i) {
    const TFTblFieldLink& from = child->Column(i);
    AddChildColumn(from, from.ColumnName, 0, i);
  }
  SetChildren(std::move(child), nullptr);
}

void TFrimAOTableExpr::NeedChildColumns(const std::vector<bool>& reads) {
  std::vector<bool> child(static_cast<size_t>(left_->ColumnCount()), false);
  for (int c = 0; c < ColumnCount(); ++c) {
    const TFTblFieldLink& link = Column(c);
    if (reads[static_cast<size_t>(c)] && !link.Expression && link.SourceColumn >= 0) {
      child[static_cast<size_t>(link.SourceColumn)] = true;
    }
  }
  left_->SetNeeded(std::move(child));
}

void TFrimAOTableExpr::Produce(const std::function<void()>& emit) {
  for (left_->CursorFirst(); !left_->CursorEof(); left_->CursorNext()) emit();
}

void TFrimAOTableExpr::ReadSource(int index, Value& out) const {
  left_->ReadColumn(Column(index).SourceColumn, out);
}

// --- TFrimAOGroupBy ---

TFrimAOGroupBy::TFrimAOGroupBy(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child,
                               std::vector<int> group_columns, bool has_group_by)
    : TFrimAO(context), group_columns_(std::move(group_columns)), has_group_by_(has_group_by) {
  for (size_t g = 0; g < group_columns_.size(); ++g) {
    const TFTblFieldLink& from = child->Column(group_columns_[g]);
    AddChildColumn(from, from.ColumnName, 0, group_columns_[g]);
  }
  SetChildren(std::move(child), nullptr);
}

int TFrimAOGroupBy::GroupColumnOf(int child_column) const {
  for (size_t g = 0; g < group_columns_.size(); ++g) {
    if (group_columns_[g] == child_column) return static_cast<int>(g);
  }
  return -1;
}

void TFrimAOGroupBy::NeedChildColumns(const std::vector<bool>& reads) {
  (void)reads;  // every aggregate is fed, whether read or not
  std::vector<bool> child(static_cast<size_t>(left_->ColumnCount()), false);
  for (int g : group_columns_) child[static_cast<size_t>(g)] = true;
  ForEachExpression([&](TFTblExprNode& e) { MarkFields(e, group_source_, child); });
  left_->SetNeeded(std::move(child));
}

void TFrimAOGroupBy::SetHaving(std::unique_ptr<TFTblExprNode> having) {
  having->Bind(group_source_);
  having_ = std::move(having);
}

void TFrimAOGroupBy::ForEachExpression(const std::function<void(TFTblExprNode&)>& fn) {
  for (int i = 0; i < ColumnCount(); ++i) {
    if (Column(i).Expression) fn(*Column(i).Expression);
  }
  if (having_) fn(*having_);
}

void TFrimAOGroupBy::Produce(const std::function<void()>& emit) {
  TFrimAO& child = *left_;
  const auto emit_group = [&] {
    if (having_) {
      const Value& v = having_->Evaluate();
      if (v.IsNull()) return;
      if (v.Type() != ftBoolean) throw FTblException(47, "", {static_cast<int>(v.Type())});
      if (!v.AsBool()) return;
    }
    emit();
  };
  if (has_group_by_) child.OrderResultBy(group_columns_);
  group_values_.assign(group_columns_.size(), Value());
  null_group_ = true;
  bool in_group = false;
  std::vector<Value> key(group_columns_.size());
  for (child.CursorFirst(); !child.CursorEof(); child.CursorNext()) {
    for (size_t g = 0; g < group_columns_.size(); ++g) child.ReadColumn(group_columns_[g], key[g]);
    if (!in_group || CompareRows(key, group_values_, key.size()) != 0) {
      if (in_group) emit_group();
      group_values_ = key;
      null_group_ = false;
      in_group = true;
      ForEachExpression([](TFTblExprNode& e) { e.ResetAggregates(); });
    }
    ForEachExpression([](TFTblExprNode& e) { e.Accumulate(); });
  }
  if (in_group) {
    emit_group();
  } else if (!has_group_by_ || has_expression_items_) {
    // An empty input still gives its one row (group columns NULL).
    null_group_ = true;
    ForEachExpression([](TFTblExprNode& e) { e.ResetAggregates(); });
    emit_group();
  }
}

void TFrimAOGroupBy::ReadSource(int index, Value& out) const {
  const TFTblFieldLink& link = Column(index);
  const size_t g = static_cast<size_t>(index);
  if (null_group_ || g >= group_values_.size()) {
    out.SetNull(link.ColumnType);
  } else {
    out = group_values_[g];
  }
}

int TFrimAOGroupBy::TGroupSource::FindColumns(std::string_view qualifier, std::string_view name, int& index) const {
  return node_.left_->FindColumns(qualifier, name, index);
}

void TFrimAOGroupBy::TGroupSource::ReadColumn(int index, Value& out) const {
  const int g = node_.GroupColumnOf(index);
  if (g >= 0) {
    node_.ReadSource(g, out);
  } else if (node_.null_group_) {
    out.SetNull(node_.left_->ColumnType(index));
  } else {
    node_.left_->ReadColumn(index, out);
  }
}

TFieldType TFrimAOGroupBy::TGroupSource::ColumnType(int index) const { return node_.left_->ColumnType(index); }

int TFrimAOGroupBy::TGroupSource::ColumnSize(int index) const { return node_.left_->ColumnSize(index); }

// --- TFrimAOUnion ---

TFrimAOUnion::TFrimAOUnion(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left,
                           std::unique_ptr<TFrimAO> right, int type, bool all, std::vector<int> left_columns,
                           std::vector<int> right_columns)
    : TFrimAO(context), type_(type), all_(all), left_columns_(std::move(left_columns)),
      right_columns_(std::move(right_columns)) {
  if (type < utUnion || type > utIntersect) throw FTblException(40, "", {type});
  if (left_columns_.size() != right_columns_.size()) {
    throw FTblException(35, "", {static_cast<int>(left_columns_.size()), static_cast<int>(right_columns_.size())});
  }
  for (size_t i = 0; i < left_columns_.size(); ++i) {
    const TFTblFieldLink& a = left->Column(left_columns_[i]);
    const TFTblFieldLink& b = right->Column(right_columns_[i]);
    if (IsBlobType(a.ColumnType) || IsBlobType(b.ColumnType)) {
      throw FTblException(39, "", {a.OutputName, b.OutputName});
    }
    if (CommonType(a.ColumnType, b.ColumnType) == ftUnknown) {
      throw FTblException(38, "", {a.OutputName, b.OutputName});
    }
    // Unqualified: the row comes from either side.
    AddColumn(a.OutputName, a.ColumnType, std::max(a.ColumnSize, b.ColumnSize), "", "").SourceColumn =
        static_cast<int>(i);
  }
  SetChildren(std::move(left), std::move(right));
}

int TFrimAOUnion::TableCount() const { return TFrimAO::TableCount(); }

void TFrimAOUnion::Produce(const std::function<void()>& emit) {
  const size_t n = left_columns_.size();
  const auto read_all = [&](TFrimAO& child, const std::vector<int>& columns) {
    std::vector<std::vector<Value>> rows;
    for (child.CursorFirst(); !child.CursorEof(); child.CursorNext()) {
      std::vector<Value> row(n);
      for (size_t i = 0; i < n; ++i) {
        child.ReadColumn(columns[i], row[i]);
        if (row[i].Type() != Column(static_cast<int>(i)).ColumnType) {
          ConvertValue(row[i], Column(static_cast<int>(i)).ColumnType);
        }
      }
      rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [n](const auto& a, const auto& b) { return CompareRows(a, b, n) < 0; });
    return rows;
  };
  const auto left_rows = read_all(*left_, left_columns_);
  const auto right_rows = read_all(*right_, right_columns_);
  const auto put = [&](const std::vector<Value>& row) {
    row_ = row;
    emit();
  };
  // Both sides in order, merged run by run of equal rows.
  size_t i = 0;
  size_t j = 0;
  while (i < left_rows.size() || j < right_rows.size()) {
    int order;
    if (i == left_rows.size()) {
      order = 1;
    } else if (j == right_rows.size()) {
      order = -1;
    } else {
      order = CompareRows(left_rows[i], right_rows[j], n);
    }
    const std::vector<Value>& current = order <= 0 ? left_rows[i] : right_rows[j];
    size_t left_run = 0;
    size_t right_run = 0;
    while (i + left_run < left_rows.size() && CompareRows(left_rows[i + left_run], current, n) == 0) ++left_run;
    while (j + right_run < right_rows.size() && CompareRows(right_rows[j + right_run], current, n) == 0) ++right_run;
    size_t copies = 0;
    switch (type_) {
      case utUnion:
        copies = all_ ? left_run + right_run : 1;
        break;
      case utExcept:
        copies = all_ ? (left_run > right_run ? left_run - right_run : 0) : (left_run > 0 && right_run == 0 ? 1 : 0);
        break;
      default:
        copies = all_ ? std::min(left_run, right_run) : (left_run > 0 && right_run > 0 ? 1 : 0);
        break;
    }
    const std::vector<Value> row = current;
    for (size_t c = 0; c < copies; ++c) put(row);
    i += left_run;
    j += right_run;
  }
}

void TFrimAOUnion::ReadSource(int index, Value& out) const {
  out = row_[static_cast<size_t>(Column(index).SourceColumn)];
}

// --- TFrimResultCursor ---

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
    return layout.IsRecordIdField(index) ? 0 : DatasetFieldSize(layout.Field(index));
  }

 private:
  TFrimResultCursor& cursor_;
  std::span<const uint8_t> record_;
};

TFrimResultCursor::TFrimResultCursor() : record_source_(std::make_unique<TRecordSource>(*this)) {}

TFrimResultCursor::~TFrimResultCursor() { CloseForDestruction(); }

void TFrimResultCursor::SetResult(const TFrimAO& root) {
  CheckInactive();
  ClearResult();
  TFrimTable& table = *root.ResultTable();
  SetSessionName(table.SessionName());
  if (!table.DatabaseName().empty()) {
    SetDatabaseName(table.DatabaseName());
  } else {
    SetDatabaseFileName(table.DatabaseFileName());
  }
  SetTableName(table.TableName());
  SetInMemoryFlag(table.InMemory());
  SetPassword(std::string(table.Password()));
  SetIndexName(root.IndexName());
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
    if (!distinct_built_ || distinct_counter_ != DataManager()->Header().ChangeCounter ||
        distinct_filter_generation_ != LinkAndFilterGeneration()) {
      BuildDistinctSet();
    }
    const TRecordLayout& layout = DataManager()->Layout();
    int32_t id;
    std::memcpy(&id, record.data() + layout.RecordIdOffset(), 4);
    return std::binary_search(distinct_keep_.begin(), distinct_keep_.end(), id);
  }
  return true;
}

bool TFrimResultCursor::PassesCondition(std::span<const uint8_t> record) {
  if (filter_) {
    record_source_->SetRecord(record);
    // Bound again only when the table's layout is another one (reopened).
    const TRecordLayout* layout = &DataManager()->Layout();
    if (bound_layout_ != layout) {
      filter_->Bind(*record_source_);
      bound_layout_ = layout;
    }
    const Value& v = filter_->Evaluate();
    if (!v.IsNull() && v.Type() != ftBoolean) throw FTblException(54, "", {static_cast<int>(v.Type())});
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
  std::vector<uint8_t> record(static_cast<size_t>(layout.RecordSize()));
  distinct_keep_.clear();
  for (int32_t record_no = 0; record_no < dm.RecordCount(); ++record_no) {
    dm.ReadRecord(record_no, record);
    if (!PassesLinkAndFilter(record) || !PassesCondition(record)) continue;
    record_source_->SetRecord(record);
    Key key(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) record_source_->ReadColumn(fields[i], key[i]);
    if (seen.insert(std::move(key)).second) {
      int32_t id;
      std::memcpy(&id, record.data() + layout.RecordIdOffset(), 4);
      distinct_keep_.push_back(id);
    }
  }
  std::sort(distinct_keep_.begin(), distinct_keep_.end());
  distinct_counter_ = dm.Header().ChangeCounter;
  distinct_filter_generation_ = LinkAndFilterGeneration();
  distinct_built_ = true;
}

void TFrimResultCursor::CreateFields() {
  if (visible_.empty()) {
    TFrimDataSet::CreateFields();
    return;
  }
  for (const TResultField& result_field : visible_) {
    const TFieldDef& def = FieldDefs().Find(result_field.FieldName);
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
    Fields()[static_cast<int>(i)].SetFieldNo(FieldDefs().Find(visible_[i].FieldName).FieldNo());
  }
}

}  // namespace frim

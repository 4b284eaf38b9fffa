/*
 * Builds and runs a tree of query nodes. Each node produces its rows through Produce with an emit
 * callback, keeps the rows its filter accepts, and copies them once. A node below the root keeps
 * its copy as in-memory rows, holding only the columns its parent reads. The root writes its copy
 * to an in-memory temporary table "@TABLE<n>", sorted and made distinct as asked. A base-table
 * node is never copied: it walks its records directly, and it can load them into memory when
 * OrderResultBy sorts them. Temporary table names are reserved under the engine lock and a
 * process-wide name set, and are released when the table is destroyed. SetNeeded must come before
 * Open, and Open must come before the cursor methods.
 */
#include "engine/sql/sql_algebra.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <unordered_map>

#include "engine/access/frim_engine.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/sql/sql_algebra_rows.h"
#include "engine/tables/field_def.h"
#include "engine/tables/key_collation.h"
#include "engine/tables/table_indexes.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/process_static.h"

namespace frim {

namespace {

// The count of living temporary tables, read by TempTablesAlive. It rises once a name is reserved
// and falls in the constructor's failure path or in the destructor.
std::atomic<int> g_temp_tables_alive{0};

// Names of temporary tables in use in this process (a result left open at
// exit lets its table go during the engine's shut-down).
std::mutex& TempNamesMutex() {
  // Guards TempNames. Where the engine lock is also held, that lock is taken first.
  static ProcessStatic<std::mutex> mutex;
  return mutex.Get();
}
std::set<std::string>& TempNames() {
  static ProcessStatic<std::set<std::string>> names;
  return names.Get();
}

// Order of two values of a key column as an index on it orders them:
// NULL first, texts by the key collation, date-times to the millisecond.
int KeyOrder(const Value& a, const Value& b, TFieldType type) {
  // Two NULLs are equal, and a NULL sorts before any value.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  // A generic three-way compare: -1, 0 or 1.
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
      // A NaN sorts after every number and two NaNs are equal. For example, x = NaN and y = 1
      // gives order(true, false), which is 1.
      if (std::isnan(x) || std::isnan(y)) return order(std::isnan(x), std::isnan(y));
      return order(x, y);
    }
    case ftDate:
      return order(a.DateDay(), b.DateDay());
    case ftTime:
      return order(a.TimeMs(), b.TimeMs());
    case ftDateTime:
      // Rounding to whole milliseconds makes values that differ by a fraction compare equal: 999.6
      // and 1000.4 both become 1000.
      return order(std::round(a.DateTimeMs()), std::round(b.DateTimeMs()));
    case ftBoolean:
      // Any nonzero integer counts as true, and false sorts before true.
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
  // Maps each byte-distinct text to its position in `texts`. Texts that differ in bytes but that
  // the collation finds equal get separate ids here and are merged into one rank below.
  std::unordered_map<std::string_view, int32_t> ids;
  std::vector<std::string> texts;  // distinct, in the code page
  // -1 marks a NULL row.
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
  // Only the distinct texts are sorted with the costly collation, not every row.
  std::sort(by_order.begin(), by_order.end(), [&](int32_t a, int32_t b) {
    return CompareKeyText(texts[static_cast<size_t>(a)], texts[static_cast<size_t>(b)], false) < 0;
  });
  std::vector<int32_t> rank_of(texts.size());
  int32_t rank = 0;
  // The rank rises only when a text differs from its sorted neighbour. For example, sorted texts
  // t0, t1, t2 where t0 and t1 compare equal get ranks 0, 0, 1.
  for (size_t i = 0; i < by_order.size(); ++i) {
    if (i > 0 && CompareKeyText(texts[static_cast<size_t>(by_order[i - 1])], texts[static_cast<size_t>(by_order[i])],
                                false) != 0) {
      ++rank;
    }
    rank_of[static_cast<size_t>(by_order[i])] = rank;
  }
  std::vector<int32_t> ranks(rows.size(), -1);
  for (size_t r = 0; r < rows.size(); ++r) {
    // NULL rows keep -1, which is below rank 0, so they sort first, as KeyOrder puts them.
    if (id_of[r] >= 0) ranks[r] = rank_of[static_cast<size_t>(id_of[r])];
  }
  return ranks;
}

// The type a column is stored with: an auto-increment becomes an integer and an unknown type
// becomes a string. Temporary table fields and the indexability checks both use it.
TFieldType StoredTypeOf(TFieldType type) {
  if (type == ftAutoInc) return ftInteger;
  if (type == ftUnknown) return ftString;
  return type;
}

// The names must match in count and in order, compared case-insensitively.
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
  // Every field must be of an indexable stored type, else error 39 is raised before any index is
  // looked at.
  for (const TField* field : table.GetFieldList(JoinNames(fields))) {
    if (!IsIndexableFieldType(StoredTypeOf(field->DataType()))) {
      throw FTblException(39, "", {field->FieldName(), field->FieldName()});
    }
  }
  TIndexDefs& defs = table.IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TIndexDef& def = defs[i];
    // Case-insensitive indexes never match.
    if (def.Options().Contains(ixCaseInsensitive) || !def.CaseInsFields().empty()) continue;
    const bool all_desc = def.Options().Contains(ixDescending);
    if (!SameNames(def.Fields(), fields)) continue;
    // An index with ixDescending is descending on all its fields, so `desc` must list every field.
    // For fields a;b with desc b, an index whose DescFields is "b" matches, but an ixDescending
    // index on a;b would need desc a;b.
    if (all_desc ? !SameNames(def.Fields(), desc) : !SameNames(def.DescFields(), desc)) continue;
    return def.Name();
  }
  // No match: a temporary index is created, and its name is returned.
  return table.CreateTemporaryIndex(JoinNames(fields), "", JoinNames(desc));
}

// Makes that index the table's current one.
void UseIndexFor(TFrimTable& table, const std::vector<std::string>& fields, const std::vector<std::string>& desc) {
  table.SetIndexName(IndexFor(table, fields, desc));
}

}  // namespace

// --- row order ---

int OrderOf(const Value& a, const Value& b) {
  // A NULL on the left orders first and a NULL on the right orders last. Every other result counts
  // as equal.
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

// Compares the first `count` values in turn, and the first difference decides. Both rows must hold
// at least `count` values.
int CompareRows(const std::vector<Value>& a, const std::vector<Value>& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int order = OrderOf(a[i], b[i]);
    if (order != 0) return order;
  }
  return 0;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  // Separates with ";" without a leading one. {"a","b"} gives "a;b", and an empty list gives "".
  for (const std::string& name : names) out += (out.empty() ? "" : ";") + name;
  return out;
}

// --- values and fields ---

void StoreValue(TField& field, const Value& value) {
  // NULL clears the field whatever its type.
  if (value.IsNull()) {
    field.Clear();
    return;
  }
  const TFieldType type = field.DataType();
  // Blob fields take the raw bytes; a wide string is converted to UTF-8 first.
  if (IsBlobType(type)) {
    field.SetAsString(std::string(value.Type() == ftWideString ? Utf16ToUtf8(value.AsWide()) : value.Bytes()));
    return;
  }
  Value v = value;
  // Auto-increment fields are written as integers and BCD fields through currency. The value is
  // converted only when its type differs from the target.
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
      // Smallint, word and integer fields are all written through a 32-bit integer.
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
    // Any other type is written as its raw bytes.
    default:
      field.SetAsString(std::string(v.Bytes()));
      break;
  }
}

namespace {
std::mutex g_name_mutex;
// The installed number source, guarded by g_name_mutex. While it is empty, random plus ticks is
// used.
std::function<int32_t()> g_name_source;
}  // namespace

void SetGeneratedNameSource(std::function<int32_t()> source) {
  std::lock_guard<std::mutex> lock(g_name_mutex);
  g_name_source = std::move(source);
}

int32_t GeneratedNameNumber() {
  // Seeded once. Every draw happens under the lock below, so draws from different threads are
  // serialised.
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(g_name_mutex);
  // An installed source takes precedence, and its number is reduced modulo 100000.
  if (g_name_source) return g_name_source() % 100000;
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  // Example: random 99990 plus 20 ticks is 100010, which gives 10.
  return static_cast<int32_t>((random() % 100000 + static_cast<uint64_t>(ticks)) % 100000);
}

// --- temporary tables ---

TFrimTempTable::TFrimTempTable(const TFrimQueryContext& context, const std::vector<Column>& columns) {
  // The table lives only in memory, in the context's session and database (by name when given,
  // else by file).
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
    // Probes upward from the generated number and wraps at 100000. After 100000 tries every number
    // has been seen, and error 1089 is raised. Example: if 99999 is taken, 0 is tried next.
    for (int tries = 0;; ++tries) {
      if (tries == 100000) throw FTblException(1089, "");
      name_ = "@TABLE" + std::to_string(number);
      table_->SetTableName(name_);
      // A name must be free both among this process's temporary tables and in the database.
      if (TempNames().count(name_) == 0 && !table_->Exists()) break;
      number = (number + 1) % 100000;
    }
    // The name is reserved while both locks are still held, so a concurrent constructor cannot
    // pick it too.
    TempNames().insert(name_);
  }
  // Counted before any field is created, so the failure path below can undo it.
  ++g_temp_tables_alive;
  try {
    for (const Column& column : columns) {
      const TFieldType type = StoredTypeOf(column.Type);
      int size = 0;
      if (type == ftString || type == ftWideString || type == ftBytes || type == ftFixedChar) {
        // String and byte columns get a size clamped to 1..8000, for example 0 becomes 1 and 9000
        // becomes 8000; other types get size 0.
        size = std::clamp(column.Size, 1, 8000);
      }
      table_->FieldDefs().Add(column.Name, type, size);
    }
    table_->CreateTable();
    table_->Open();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the name and the count are
    // released here before rethrowing.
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
  // Close comes before DeleteTable. The name and the count are released even when either call
  // fails.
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
  // One direct insert per row, with values stored by position into fields 0, 1, ….
  table_->BeginDirectInsert();
  try {
    for (size_t i = 0; i < row.size(); ++i) StoreValue(table_->Fields()[static_cast<int>(i)], row[i]);
    table_->EndDirectInsert();
  } catch (...) {
    // Cancelling keeps the table from being left in the middle of an insert.
    table_->CancelDirectInsert();
    throw;
  }
}

int TempTablesAlive() { return g_temp_tables_alive.load(); }

// --- TFrimAO ---

TFrimAO::TFrimAO(const TFrimQueryContext& context) : context_(context) {}

TFrimAO::~TFrimAO() = default;

int TFrimAO::AddComputedColumn(std::unique_ptr<TFTblExprNode> expression, const std::string& name) {
  // The expression is bound before its result type and display size are read. An unknown type
  // becomes a string, and the size is at least 1. Returns the new column's index.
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
  // A new column starts hidden until Select, with its output name equal to its column name.
  TFTblFieldLink link;
  link.ColumnName = name;
  link.OutputName = name;
  link.ColumnType = type;
  link.ColumnSize = size;
  link.OwnerNode = this;
  link.TableName = table_name;
  link.Alias = alias;
  columns_.push_back(std::move(link));
  // The returned reference stays valid only until the next column is added.
  return columns_.back();
}

void TFrimAO::AddChildColumn(const TFTblFieldLink& from, const std::string& name, int source_child,
                             int source_column) {
  TFTblFieldLink& link = AddColumn(name, from.ColumnType, from.ColumnSize, from.TableName, from.Alias);
  link.SourceChild = source_child;
  link.SourceColumn = source_column;
}

// A column may be selected more than once. Each selection keeps its own name in selected_names_,
// while the column's OutputName keeps the last one.
void TFrimAO::Select(int column, const std::string& output_name) {
  selected_.push_back(column);
  selected_names_.push_back(output_name);
  TFTblFieldLink& link = Column(column);
  link.Hidden = false;
  link.OutputName = output_name;
}

void TFrimAO::SelectAll() {
  for (int i = 0; i < ColumnCount(); ++i) {
    // Only plain columns are selected, in column order, under their own names.
    if (!Column(i).Expression) Select(i, Column(i).ColumnName);
  }
}

// Computed columns never match. An empty qualifier matches any column; otherwise it must equal the
// table name or a nonempty alias. Returns the number of matches, so more than one means an
// ambiguous name. `index` is set to the first match and left untouched when nothing matches.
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
  // Sources in order of precedence: rows in memory, then the materialised result table, then the
  // computed expression, then the node's own source.
  if (memory_rows_) {
    const int slot = slot_[static_cast<size_t>(index)];
    // A column without a slot, or a cursor past the last row, reads as a NULL of the column's
    // type.
    if (slot < 0 || row_at_ >= rows_.size()) {
      out.SetNull(link.ColumnType);
    } else {
      out = rows_[row_at_][static_cast<size_t>(slot)];
    }
  } else if (materialized_) {
    if (link.ResultFieldNo < 0) {
      out.SetNull(link.ColumnType);
    } else {
      // The scan is used while it stands on a row; otherwise the value comes from the result
      // table's current record.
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
  // Sums over the children. TFrimAOTable returns 1, so the sum counts the base tables below.
  return (left_ ? left_->TableCount() : 0) + (right_ ? right_->TableCount() : 0);
}

void TFrimAO::AddFilter(std::unique_ptr<TFTblExprNode> conjunct) {
  // Bound to this node, so the conjunct reads this node's columns.
  conjunct->Bind(*this);
  filter_.push_back(std::move(conjunct));
}

std::unique_ptr<TFTblExprNode> TFrimAO::FilterCondition() const {
  if (filter_.empty()) return nullptr;
  // Returns clones, so the caller owns a condition independent of filter_. A single conjunct comes
  // back alone; several are joined under one AND.
  if (filter_.size() == 1) return filter_[0]->Clone();
  auto all = std::make_unique<TFTblExprNodeBoolean>(opAnd);
  for (const auto& conjunct : filter_) all->AddChild(conjunct->Clone());
  return all;
}

// `descending` must have one flag per column. Example: columns a, b with b descending give sort
// fields "a;b" and desc fields "b".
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
    // DISTINCT is over the selected output names; when it is off, the field list is empty.
    names = selected_names_;
  }
  distinct_fields_ = JoinNames(names);
}

// Conjuncts run in order, and the first that is NULL or FALSE rejects the row. A non-boolean value
// raises error 47 with its type number.
bool TFrimAO::PassesFilter() {
  for (const auto& conjunct : filter_) {
    const Value& v = conjunct->Evaluate();
    if (v.IsNull()) return false;
    if (v.Type() != ftBoolean) throw FTblException(47, "", {static_cast<int>(v.Type())});
    if (!v.AsBool()) return false;
  }
  return true;
}

// Replaces, and so destroys, any children already held.
void TFrimAO::SetChildren(std::unique_ptr<TFrimAO> left, std::unique_ptr<TFrimAO> right) {
  left_ = std::move(left);
  right_ = std::move(right);
}

void TFrimAO::ReleaseChildren() {
  // Children are no longer read once this node holds its copy.
  left_.reset();
  right_.reset();
}

void TFrimAO::MarkFields(const TFTblExprNode& expression, const TExprSource& source, std::vector<bool>& marks) {
  // Only field nodes of exactly this source with an index in range are marked. The walk recurses
  // into every non-null child.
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

// The root reads its selected and sorted columns. Another node reads what its parent set through
// SetNeeded, or every column when that was not set to this node's width. The columns read by
// filters and by the read computed columns bound to this node are added.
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
  // Children learn which columns to copy before they open, because a non-root child's Materialize
  // copies only those. Children opened as roots copy their selected columns instead.
  if (!ChildrenAreRoots() && (left_ || right_)) NeedChildColumns(OwnReads(root));
  if (left_) left_->Open(ChildrenAreRoots());
  if (right_) right_->Open(ChildrenAreRoots());
  // Children are already materialised here, so this node reads them through their cursors.
  Materialize(root);
  opened_ = true;
}

// Null until the root has materialised.
TFrimTable* TFrimAO::ResultTable() const { return result_ ? &result_->Table() : nullptr; }

std::string TFrimAO::IndexName() const {
  TFrimTable* table = ResultTable();
  return table ? table->IndexName() : std::string();
}

// A live result's ORDER BY index takes precedence.
std::string TFrimAOTable::IndexName() const { return order_index_.empty() ? TFrimAO::IndexName() : order_index_; }

// Only a base-table node gives a live result.
bool TFrimAO::IsLive() const { return dynamic_cast<const TFrimAOTable*>(this) != nullptr; }

std::vector<int> TFrimAO::NeededColumns() const {
  std::vector<int> columns;
  for (size_t c = 0; c < columns_.size(); ++c) {
    // Every column is needed when needed_ is unset or does not match the column count.
    if (needed_.size() != columns_.size() || needed_[c]) columns.push_back(static_cast<int>(c));
  }
  return columns;
}

void TFrimAO::Materialize(bool root) {
  if (!root) {
    // Below the root the copy stays in memory, holding only what the parent
    // reads, each value as a table copy would give it back.
    const std::vector<int> columns = NeededColumns();
    // slot_ maps each column to its position in a row, and ResultFieldNo uses the same numbering.
    // Example: needed columns {0,2} of 3 give slot_ {0,-1,1}.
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
        // An auto-increment value is converted to its stored integer type, as a table copy would
        // give it back.
        if (!row[i].IsNull() && row[i].Type() == ftAutoInc && stored != ftAutoInc) ConvertValue(row[i], stored);
      }
      rows.push_back(std::move(row));
    });
    // The flags are set only after Produce, because ReadColumn checks memory_rows_ first and must
    // read the sources while rows are being produced.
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
    // Names are compared case-insensitively. Example: "a", "A", "a" become "a", "A_1", "a_2",
    // since "a_1" matches the taken "A_1".
    for (int n = 1; std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return AnsiSameText(t, name); });
         ++n) {
      name = base + "_" + std::to_string(n);
    }
    taken.push_back(name);
    fields.push_back({name, link.ColumnType, link.ColumnSize});
  }
  // The table exists before producing starts. If producing throws, the unique_ptr removes it.
  auto result = std::make_unique<TFrimTempTable>(context_, fields);

  const bool sorted = !sort_columns_.empty();
  const bool distinct = distinct_;
  std::vector<std::vector<Value>> rows;
  std::vector<Value> row;
  Produce([&] {
    if (!PassesFilter()) return;
    // A row holds the selected values followed by the sort keys, so ORDER BY may use columns that
    // are not selected.
    row.assign(columns.size() + (sorted ? sort_columns_.size() : 0), Value());
    for (size_t i = 0; i < columns.size(); ++i) ReadColumn(columns[i], row[i]);
    if (sorted) {
      for (size_t i = 0; i < sort_columns_.size(); ++i) ReadColumn(sort_columns_[i], row[columns.size() + i]);
    }
    // Rows go straight into the table unless sorting or DISTINCT needs all of them first.
    if (sorted || distinct) {
      rows.push_back(row);
    } else {
      result->Append(row);
    }
  });
  if (distinct) {
    const size_t n = columns.size();
    // DISTINCT compares only the selected values. A stable sort followed by unique keeps the first
    // row of each equal run, together with that row's sort keys.
    std::stable_sort(rows.begin(), rows.end(), [n](const auto& a, const auto& b) { return CompareRows(a, b, n) < 0; });
    rows.erase(std::unique(rows.begin(), rows.end(), [n](const auto& a, const auto& b) { return CompareRows(a, b, n) == 0; }),
               rows.end());
  }
  if (sorted) {
    const size_t base = columns.size();
    // A stable sort by the sort keys, with each key flipped when it is descending. Ties keep the
    // order left by DISTINCT or by producing.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      for (size_t i = 0; i < sort_columns_.size(); ++i) {
        const int order = OrderOf(a[base + i], b[base + i]);
        if (order != 0) return sort_descending_[i] ? order > 0 : order < 0;
      }
      return false;
    });
  }
  for (auto& r : rows) {
    // The sort keys are dropped before the row is stored.
    r.resize(columns.size());
    result->Append(r);
  }
  result->Table().First();
  for (auto& link : columns_) link.ResultFieldNo = -1;
  // Field numbers follow the selected order. A column selected twice gets its later field number,
  // and an unselected column reads as NULL.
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
  // The scan over the result table is created on first use.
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
  // At the end once row_at_ has passed the last row.
  if (memory_rows_) return row_at_ >= rows_.size();
  return !result_scan_ || result_scan_->Eof();
}

void TFrimAO::OrderResultBy(const std::vector<int>& columns) {
  if (columns.empty()) return;
  // Rows already in memory, or a node whose LoadRows brings them there, are sorted in memory.
  // Otherwise the result table is given an index.
  if (memory_rows_ || LoadRows()) {
    std::vector<size_t> slots;
    std::vector<TFieldType> types;
    for (int column : columns) {
      const TFTblFieldLink& link = Column(column);
      const TFieldType type = StoredTypeOf(link.ColumnType);
      // Each column must be of an indexable stored type (error 39) and must be held in a row
      // (error 46).
      if (!IsIndexableFieldType(type)) throw FTblException(39, "", {link.ColumnName, link.ColumnName});
      const int slot = slot_[static_cast<size_t>(column)];
      if (slot < 0) throw FTblException(46, "", {link.TableName, link.ColumnName, column, 0});
      slots.push_back(static_cast<size_t>(slot));
      types.push_back(type);
    }
    // Texts are ranked once (the collation is costly), then rows compare ranks.
    std::vector<std::vector<int32_t>> ranks(slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
      // Only code-page texts are ranked. Wide strings and other types compare through KeyOrder at
      // each comparison.
      if (types[k] == ftString || types[k] == ftFixedChar) ranks[k] = TextRanks(rows_, slots[k]);
    }
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts positions with a stable sort so ties keep the stored order, then moves the rows into
    // that order.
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
    // A materialised node uses its result field, and a base table uses the source field.
    const int field_no = materialized_ ? link.ResultFieldNo : link.SourceFieldNo;
    if (field_no < 0) throw FTblException(46, "", {table.TableName(), link.ColumnName, column, 0});
    const TField& field = table.Fields()[field_no];
    if (!IsIndexableFieldType(StoredTypeOf(field.DataType()))) {
      throw FTblException(39, "", {link.ColumnName, link.ColumnName});
    }
    names.push_back(field.FieldName());
  }
  if (names.empty()) return;
  // No descending fields; the index is reused or created and becomes the table's current index.
  UseIndexFor(table, names, {});
}

// --- TFrimAOTable ---

TFrimAOTable::TFrimAOTable(const TFrimQueryContext& context, const Source& source)
    : TFrimAO(context), source_(source), table_(std::make_unique<TFrimTable>()) {
  // In memory when the source or the context asks for it. The source's database name comes before
  // the context's.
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
    // Any failure to open is raised as error 4, carrying the table, database, file name and memory
    // flag, with the original message as detail.
    FTblException error(4, "", {source.TableName, database, context.DatabaseFileName, in_memory ? 1 : 0});
    error.SetDetail(e.Message());
    throw error;
  }
  for (int i = 0; i < table_->FieldCount(); ++i) {
    const TField& field = table_->Fields()[i];
    // One plain column per table field, in field order, answering to the table name and the alias.
    AddColumn(field.FieldName(), field.DataType(), field.Size(), source.TableName, source.Alias).SourceFieldNo = i;
  }
}

TFrimAOTable::~TFrimAOTable() = default;

void TFrimAOTable::Open(bool root) {
  // The base table is the result; ORDER BY of a live result picks its index,
  // for the result's own cursor: the statement's cursor on the table need
  // not put every record in that order.
  if (!root || SortFields().empty()) return;
  // Only a root with ORDER BY picks an index. TFrimAO::Open is not called, so the base table is
  // never materialised.
  order_index_ = IndexFor(*table_, SplitFieldNames(SortFields()), SplitFieldNames(DescFields()));
}

std::vector<TResultField> TFrimAOTable::VisibleFields() const {
  std::vector<TResultField> fields;
  // Empty for `*`, meaning every field under its own name.
  if (!explicit_fields_) return fields;
  std::vector<std::string> taken;
  for (size_t i = 0; i < Selected().size(); ++i) {
    const TFTblFieldLink& link = Column(Selected()[i]);
    std::string name = SelectedName(i);
    const std::string base = name;
    // The same renaming as Materialize, so names match a static result's.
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
  // The scan is kept between calls. Filtering is left to the caller of emit.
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
  // Drops the scan and switches to memory rows, which already passed the filter, so the cursor
  // calls that follow walk rows_ without filtering again. Always true.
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
  // Walks the table's records, skipping those the filter refuses.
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
  // While a scan stands on a record, the value comes from it; otherwise it comes from the table's
  // current record.
  if (scan_ && !scan_->Eof()) {
    scan_->Read(Column(index).SourceFieldNo, out);
    return;
  }
  LoadValue(table_->Fields()[Column(index).SourceFieldNo], out);
}

// --- TFrimAOTableExpr ---

TFrimAOTableExpr::TFrimAOTableExpr(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child)
    : TFrimAO(context) {
  // Mirrors the child column for column: the same name, type and qualifiers, reading child 0,
  // column i.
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
    // Only read plain columns map to child columns. The fields a computed column reads are already
    // marked as plain columns by OwnReads.
    if (reads[static_cast<size_t>(c)] && !link.Expression && link.SourceColumn >= 0) {
      child[static_cast<size_t>(link.SourceColumn)] = true;
    }
  }
  left_->SetNeeded(std::move(child));
}

void TFrimAOTableExpr::Produce(const std::function<void()>& emit) {
  // The child is already open, so its cursor walks its copy.
  for (left_->CursorFirst(); !left_->CursorEof(); left_->CursorNext()) emit();
}

void TFrimAOTableExpr::ReadSource(int index, Value& out) const {
  // Reads the child's current row.
  left_->ReadColumn(Column(index).SourceColumn, out);
}

}  // namespace frim

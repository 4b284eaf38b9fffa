#pragma once
// The relational algebra of SELECT: a tree of TFrimAO nodes over table
// datasets. A TFrimAOTable is a base table seen through its own TFrimTable;
// every other node, once opened, holds its rows in an in-memory temporary
// table "@TABLE<n>" that it owns and removes again (also after a failure).
// Nodes are column sources (TExprSource) for the expressions bound to them:
// while a node produces its rows the columns read the current input rows,
// afterwards they read the node's own result table.
//
// TFrimResultCursor is a dataset on the result of a tree: the base table of
// a live result with the root's filter, aliases, visible fields and DISTINCT
// applied, or the temporary table of a static one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/frim_dataset.h"
#include "engine/access/frim_table.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_record_scan.h"
#include "engine/sql/sql_statement.h"

namespace frim {

// Joins may bring together at most this many tables, a query expression at
// most this many SELECTs: larger trees are refused before anything is built.
inline constexpr int kMaxJoinedTables = 32;
inline constexpr int kMaxUnionedSelects = 256;

// A value into a field, converted to the field's type.
void StoreValue(TField& field, const Value& value);

// A number from 0 to 99999 for generated names: random plus the tick count.
int32_t GeneratedNameNumber();
// Tests replace the number source to force name collisions (empty: the default).
void SetGeneratedNameSource(std::function<int32_t()> source);

// An in-memory table that lives exactly as long as this object.
class TFrimTempTable {
 public:
  struct Column {
    std::string Name;
    TFieldType Type;
    int Size;
  };
  // Creates "@TABLE<n>" (the next free n) with the columns and opens it.
  TFrimTempTable(const TFrimQueryContext& context, const std::vector<Column>& columns);
  ~TFrimTempTable();
  TFrimTempTable(const TFrimTempTable&) = delete;
  TFrimTempTable& operator=(const TFrimTempTable&) = delete;

  TFrimTable& Table() { return *table_; }
  const std::string& Name() const { return name_; }
  // Appends one row: values in column order.
  void Append(const std::vector<Value>& row);

 private:
  std::unique_ptr<TFrimTable> table_;
  std::string name_;
};

// The live count of temporary tables (for tests of their removal).
int TempTablesAlive();

class TFrimAO;

// One column of a node.
struct TFTblFieldLink {
  std::string ColumnName;
  TFieldType ColumnType = ftUnknown;
  int ColumnSize = 0;
  std::string OutputName;
  TFrimAO* OwnerNode = nullptr;
  // Qualifiers the column answers to.
  std::string TableName;
  std::string Alias;
  // Where the value comes from while producing: a field of the node's own
  // table (TFrimAOTable), or column SourceColumn of child SourceChild.
  int SourceFieldNo = -1;
  int SourceChild = -1;
  int SourceColumn = -1;
  bool Hidden = true;
  // A computed column (select-list expression).
  std::unique_ptr<TFTblExprNode> Expression;
  bool HasAggregate = false;
  // Field number in the node's result table once it is materialised.
  int ResultFieldNo = -1;
};

// A column of a live result: the table's field and its name in the result.
struct TResultField {
  std::string FieldName;
  std::string OutputName;
};

class TFrimAO : public TExprSource {
 public:
  explicit TFrimAO(const TFrimQueryContext& context);
  ~TFrimAO() override;
  TFrimAO(const TFrimAO&) = delete;
  TFrimAO& operator=(const TFrimAO&) = delete;

  // --- Columns ---
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TFTblFieldLink& Column(int i) { return columns_.at(static_cast<size_t>(i)); }
  const TFTblFieldLink& Column(int i) const { return columns_.at(static_cast<size_t>(i)); }
  // Adds a computed column whose expression is bound to ItemSource(); its index.
  int AddComputedColumn(std::unique_ptr<TFTblExprNode> expression, const std::string& name);
  // Visible columns in output order.
  const std::vector<int>& Selected() const { return selected_; }
  // The output name of the i-th visible column: one column selected twice
  // (`a as r1, a`) has a name per selection.
  const std::string& SelectedName(size_t i) const { return selected_names_.at(i); }
  void Select(int column, const std::string& output_name);
  void SelectAll();
  // What select-list expressions and HAVING bind to.
  virtual TExprSource& ItemSource() { return *this; }
  // The columns the parent reads (by index); unset, it reads them all. Set
  // before the node opens: columns nobody reads are not copied.
  void SetNeeded(std::vector<bool> needed) { needed_ = std::move(needed); }

  // TExprSource: plain (non-computed) columns by name and qualifier.
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override;
  void ReadColumn(int index, Value& out) const override;
  TFieldType ColumnType(int index) const override { return Column(index).ColumnType; }
  int ColumnSize(int index) const override { return Column(index).ColumnSize; }

  // --- Tree ---
  TFrimAO* Left() const { return left_.get(); }
  TFrimAO* Right() const { return right_.get(); }
  // Tables below (a TFrimAOTable counts one).
  virtual int TableCount() const;

  // --- Restrictions and order ---
  // Conjuncts bound to this node; rows where one is not TRUE are left out.
  void AddFilter(std::unique_ptr<TFTblExprNode> conjunct);
  bool HasFilter() const { return !filter_.empty(); }
  const std::vector<std::unique_ptr<TFTblExprNode>>& Filter() const { return filter_; }
  // The filter as one condition (an AND of the conjuncts), null without one.
  std::unique_ptr<TFTblExprNode> FilterCondition() const;
  // Column indices and descending flags of ORDER BY.
  void SetSort(std::vector<int> columns, std::vector<bool> descending);
  const std::string& SortFields() const { return sort_fields_; }
  const std::string& DescFields() const { return desc_fields_; }
  void SetDistinct(bool distinct);
  const std::string& DistinctFields() const { return distinct_fields_; }

  // --- Running ---
  // Opens children first, then produces and materialises this node.
  // `root`: the node whose result the query shows.
  virtual void Open(bool root);
  bool Materialized() const { return materialized_; }
  // The table holding the rows: the base table or the temporary copy.
  virtual TFrimTable* ResultTable() const;
  // The current index of the result (a live result's ORDER BY index).
  virtual std::string IndexName() const;
  // The visible fields of a live result under their output names (empty:
  // every field under its own name).
  virtual std::vector<TResultField> VisibleFields() const { return {}; }
  bool IsLive() const;

  // Walks the rows of the result (after Open), skipping rows the filter of
  // a base table refuses.
  virtual void CursorFirst();
  virtual void CursorNext();
  virtual bool CursorEof() const;
  // Orders the rows by the columns, ascending, in the order an index on
  // them gives (ties keep the order the rows were stored in): rows held in
  // memory are sorted, a result table gets an equal existing index or a
  // temporary one.
  void OrderResultBy(const std::vector<int>& columns);

  const TFrimQueryContext& Context() const { return context_; }

 protected:
  // Produces every row of the node; `emit` is called with the columns
  // reading the current row.
  virtual void Produce(const std::function<void()>& emit) = 0;
  // A plain column while producing.
  virtual void ReadSource(int index, Value& out) const = 0;
  // Whether the children are opened as the roots of their own SELECTs
  // (projected, sorted and distinct as they ask).
  virtual bool ChildrenAreRoots() const { return false; }
  // Copies the produced rows (filtered; for the root only the selected
  // columns, sorted and distinct as asked; else the columns the parent
  // reads) into a temporary table.
  void Materialize(bool root);
  // Tells the children which of their columns this node reads while it
  // produces, given the columns of its own that are read (by index).
  virtual void NeedChildColumns(const std::vector<bool>& reads) { (void)reads; }
  // Marks in `marks` the columns of `source` the expression reads.
  static void MarkFields(const TFTblExprNode& expression, const TExprSource& source, std::vector<bool>& marks);
  bool PassesFilter();
  // Takes the rows into memory (rows_) so that OrderResultBy sorts them
  // there; false when this node's rows stay in a table.
  virtual bool LoadRows() { return false; }
  void SetChildren(std::unique_ptr<TFrimAO> left, std::unique_ptr<TFrimAO> right);
  void ReleaseChildren();
  // Appends a column owned by this node; the caller says where its value
  // comes from.
  TFTblFieldLink& AddColumn(const std::string& name, TFieldType type, int size, const std::string& table_name,
                            const std::string& alias);
  // Appends a plain column reading column `source_column` of child
  // `source_child`, typed and qualified like that child's column `from`.
  void AddChildColumn(const TFTblFieldLink& from, const std::string& name, int source_child, int source_column);
  // The columns the parent reads (all of them when it did not say).
  std::vector<int> NeededColumns() const;

  std::unique_ptr<TFrimAO> left_;
  std::unique_ptr<TFrimAO> right_;
  // Rows held in memory instead of a table: the copy of a node below the
  // root, or a base table's rows in an asked order. A row holds the values
  // of the columns with a slot.
  bool memory_rows_ = false;
  std::vector<std::vector<Value>> rows_;
  std::vector<int> slot_;  // per column; -1: not held
  size_t row_at_ = 0;

 private:
  bool CursorRowPasses();
  // The columns of this node read while it produces and copies.
  std::vector<bool> OwnReads(bool root);

  TFrimQueryContext context_;
  std::vector<TFTblFieldLink> columns_;
  std::vector<int> selected_;
  std::vector<std::string> selected_names_;
  std::vector<bool> needed_;
  std::vector<std::unique_ptr<TFTblExprNode>> filter_;
  std::vector<int> sort_columns_;
  std::vector<bool> sort_descending_;
  std::string sort_fields_;
  std::string desc_fields_;
  bool distinct_ = false;
  std::string distinct_fields_;
  std::unique_ptr<TFrimTempTable> result_;
  std::unique_ptr<TRecordScan> result_scan_;  // walks result_
  bool materialized_ = false;
  bool opened_ = false;
  bool cursor_eof_ = true;
};

// A base table opened as a table dataset; never copied.
class TFrimAOTable : public TFrimAO {
 public:
  struct Source {
    std::string DatabaseName;  // before the point
    std::string TableName;
    std::string Alias;
    std::string Password;
    bool Memory = false;
  };
  // Opens the table at once (native error 4 when it cannot be opened).
  TFrimAOTable(const TFrimQueryContext& context, const Source& source);
  ~TFrimAOTable() override;

  TFrimTable& Table() const { return *table_; }
  const Source& TableSource() const { return source_; }
  int TableCount() const override { return 1; }
  void Open(bool root) override;
  TFrimTable* ResultTable() const override { return table_.get(); }
  std::string IndexName() const override;
  std::vector<TResultField> VisibleFields() const override;
  // Rows straight from the table's records, in its current index order.
  void CursorFirst() override;
  void CursorNext() override;
  bool CursorEof() const override;
  // Whether the select list named fields (not `*`): VisibleFields applies.
  void SetExplicitFields(bool explicit_fields) { explicit_fields_ = explicit_fields; }

 protected:
  void Produce(const std::function<void()>& emit) override;
  void ReadSource(int index, Value& out) const override;

 private:
  void SkipRefused();
  bool LoadRows() override;

  Source source_;
  std::unique_ptr<TFrimTable> table_;
  std::unique_ptr<TRecordScan> scan_;
  bool explicit_fields_ = false;
  std::string order_index_;  // of ORDER BY, for a live result
};

// Joins two children: merge join on key columns, or every combination.
class TFrimAOJoin : public TFrimAO {
 public:
  enum TJoinType { jtCross = 0, jtInner = 1, jtLeft = 3, jtRight = 4, jtFull = 5 };
  TFrimAOJoin(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left, std::unique_ptr<TFrimAO> right,
              TJoinType type);

  TJoinType JoinType() const { return type_; }
  bool Outer() const { return type_ == jtLeft || type_ == jtRight || type_ == jtFull; }
  // A key pair: a column of the left child and one of the right child.
  void AddKey(int left_column, int right_column);
  size_t KeyCount() const { return left_keys_.size(); }
  int TableCount() const override;

 protected:
  void Produce(const std::function<void()>& emit) override;
  void ReadSource(int index, Value& out) const override;

 private:
  void NeedChildColumns(const std::vector<bool>& reads) override;
  void ReadRow(TFrimAO& child, const std::vector<bool>& reads, std::vector<Value>& row);
  int CompareKeys(const std::vector<Value>& left, const std::vector<Value>& right) const;
  bool HasNullKey(const std::vector<Value>& row, const std::vector<int>& keys) const;

  TJoinType type_;
  std::vector<int> left_keys_;
  std::vector<int> right_keys_;
  // The children's columns the join reads (empty: all).
  std::vector<bool> left_reads_;
  std::vector<bool> right_reads_;
  int left_count_ = 0;
  // The rows being combined (empty: that side is NULL).
  std::vector<Value> left_row_;
  std::vector<Value> right_row_;
};

// Computed columns over one child.
class TFrimAOTableExpr : public TFrimAO {
 public:
  TFrimAOTableExpr(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child);

 protected:
  void NeedChildColumns(const std::vector<bool>& reads) override;
  void Produce(const std::function<void()>& emit) override;
  void ReadSource(int index, Value& out) const override;
};

// Groups its child by the GROUP BY columns and computes aggregates: one row
// per group (one row for the whole input without GROUP BY).
class TFrimAOGroupBy : public TFrimAO {
 public:
  // `group_columns` are columns of the child.
  TFrimAOGroupBy(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child, std::vector<int> group_columns,
                 bool has_group_by);
  TExprSource& ItemSource() override { return group_source_; }
  // The group column of the node for a child column, -1 when not grouped.
  int GroupColumnOf(int child_column) const;
  void SetHaving(std::unique_ptr<TFTblExprNode> having);
  void SetExpressionItems(bool has_expression_items) { has_expression_items_ = has_expression_items; }

 protected:
  void NeedChildColumns(const std::vector<bool>& reads) override;
  void Produce(const std::function<void()>& emit) override;
  void ReadSource(int index, Value& out) const override;

 private:
  // The child's columns, group columns reading the group's values.
  class TGroupSource : public TExprSource {
   public:
    explicit TGroupSource(TFrimAOGroupBy& node) : node_(node) {}
    int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override;
    void ReadColumn(int index, Value& out) const override;
    TFieldType ColumnType(int index) const override;
    int ColumnSize(int index) const override;

   private:
    TFrimAOGroupBy& node_;
  };
  void ForEachExpression(const std::function<void(TFTblExprNode&)>& fn);

  std::vector<int> group_columns_;
  bool has_group_by_;
  bool has_expression_items_ = false;
  std::vector<Value> group_values_;
  bool null_group_ = false;
  std::unique_ptr<TFTblExprNode> having_;
  TGroupSource group_source_{*this};
};

// UNION, EXCEPT/MINUS and INTERSECT of two children (distinct unless ALL).
class TFrimAOUnion : public TFrimAO {
 public:
  enum TUnionType { utUnion = 1, utExcept = 2, utIntersect = 3 };
  // `left_columns`/`right_columns`: the selected columns of each child
  // that take part (CORRESPONDING), all of them otherwise.
  TFrimAOUnion(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left, std::unique_ptr<TFrimAO> right,
               int type, bool all, std::vector<int> left_columns, std::vector<int> right_columns);
  int TableCount() const override;

 protected:
  void Produce(const std::function<void()>& emit) override;
  void ReadSource(int index, Value& out) const override;
  bool ChildrenAreRoots() const override { return true; }

 private:
  int type_;
  bool all_;
  std::vector<int> left_columns_;
  std::vector<int> right_columns_;
  std::vector<Value> row_;
};

// A dataset on the result of an opened tree. For a live result it is a
// cursor on the base table restricted by the root's filter (records where
// it is not TRUE are left out) and DISTINCT (the first record, by record
// number, of every group of equal values), showing the visible fields under
// their output names; for a static result a cursor on the temporary table.
class TFrimResultCursor : public TFrimDataSet {
 public:
  TFrimResultCursor();
  ~TFrimResultCursor() override;

  // Takes the result of `root` (opened); only while closed. The cursor must
  // be closed before the tree is freed.
  void SetResult(const TFrimAO& root);
  void ClearResult();

 protected:
  bool HasRecordRestrictions() const override;
  bool RecordPassesRestrictions(std::span<const uint8_t> record) override;
  void CreateFields() override;
  void BindFields() override;

 private:
  class TRecordSource;
  void BuildDistinctSet();
  // The statement's WHERE condition accepts the record.
  bool PassesCondition(std::span<const uint8_t> record);

  std::unique_ptr<TFTblExprNode> filter_;
  const TRecordLayout* bound_layout_ = nullptr;  // what filter_ is bound to
  std::unique_ptr<TRecordSource> record_source_;
  std::vector<std::string> distinct_fields_;
  std::vector<TResultField> visible_;
  std::vector<int32_t> distinct_keep_;  // record IDs, sorted
  int32_t distinct_counter_ = -1;
  int64_t distinct_filter_generation_ = -1;
  bool distinct_built_ = false;
};

}  // namespace frim

/*
 * Groups the child's rows by a list of its columns and emits one output row per group, with an
 * optional HAVING filter. Produce asks the child to sort by the group columns when there is a
 * GROUP BY, then walks its cursor. Each change of key closes the previous group: its aggregates
 * are emitted and then reset for the next group. Expressions read through group_source_, which
 * serves group columns from the stored key and other columns from the child's current row.
 * null_group_ and group_values_ are shared state between Produce and those reads.
 */
#include "engine/sql/sql_algebra.h"

#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_algebra_rows.h"

namespace frim {

TFrimAOGroupBy::TFrimAOGroupBy(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> child,
                               std::vector<int> group_columns, bool has_group_by)
    : TFrimAO(context), group_columns_(std::move(group_columns)), has_group_by_(has_group_by) {
  // The group columns become this node's first columns, in order, so node column g reads child
  // column group_columns_[g]; ReadSource relies on this layout.
  for (size_t g = 0; g < group_columns_.size(); ++g) {
    const TFTblFieldLink& from = child->Column(group_columns_[g]);
    AddChildColumn(from, from.ColumnName, 0, group_columns_[g]);
  }
  SetChildren(std::move(child), nullptr);
}

// Maps a child column index to its position in the group list; with duplicates the first position
// wins, and -1 means the column is not grouped.
int TFrimAOGroupBy::GroupColumnOf(int child_column) const {
  for (size_t g = 0; g < group_columns_.size(); ++g) {
    if (group_columns_[g] == child_column) return static_cast<int>(g);
  }
  return -1;
}

void TFrimAOGroupBy::NeedChildColumns(const std::vector<bool>& reads) {
  (void)reads;  // every aggregate is fed, whether read or not
  std::vector<bool> child(static_cast<size_t>(left_->ColumnCount()), false);
  // Key columns must be read to detect group changes, and every field an expression or HAVING
  // references is marked through the group source.
  for (int g : group_columns_) child[static_cast<size_t>(g)] = true;
  ForEachExpression([&](TFTblExprNode& e) { MarkFields(e, group_source_, child); });
  left_->SetNeeded(std::move(child));
}

void TFrimAOGroupBy::SetHaving(std::unique_ptr<TFTblExprNode> having) {
  // Binding to the group source makes HAVING see the group's stored key rather than whatever row
  // the child cursor has moved on to; having must not be null.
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
    // A NULL or false HAVING drops the group silently, while a non-boolean result throws error 47
    // with the value's type.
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
    // With no group columns the key is empty and compares over zero values, so only the first row
    // opens a group and all rows fall into it.
    if (!in_group || CompareRows(key, group_values_, key.size()) != 0) {
      // The previous group is emitted while the cursor already sits on the next group's first row,
      // which is why group columns come from group_values_.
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
  // Null for the empty-input row, and for node columns past the group list, which have no stored
  // key value.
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
  // Group columns come from the stored key; other columns read the child's current row, which is
  // what Accumulate needs, or NULL for the empty-input row.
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

}  // namespace frim

/*
 * Joins two child operators into one row stream whose columns are all left columns followed by all
 * right columns. AddKey registers equality pairs. NeedChildColumns then decides which child
 * columns each row copy must fill. Produce either runs a nested loop when there are no keys, or
 * sorts both children on their keys and merges them. Each emitted row is staged in left_row_ and
 * right_row_. ReadSource serves those, so an empty side yields NULLs for outer-join rows.
 */
#include "engine/sql/sql_algebra.h"

#include <algorithm>

#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_algebra_rows.h"

namespace frim {

TFrimAOJoin::TFrimAOJoin(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left,
                         std::unique_ptr<TFrimAO> right, TJoinType type)
    : TFrimAO(context), type_(type) {
  left_count_ = left->ColumnCount();
  for (int side = 0; side < 2; ++side) {
    TFrimAO& child = side == 0 ? *left : *right;
    for (int i = 0; i < child.ColumnCount(); ++i) {
      const TFTblFieldLink& from = child.Column(i);
      // Expression columns keep their output name; plain columns keep their source column name.
      AddChildColumn(from, from.Expression ? from.OutputName : from.ColumnName, side, i);
    }
  }
  SetChildren(std::move(left), std::move(right));
}

void TFrimAOJoin::AddKey(int left_column, int right_column) {
  const TFTblFieldLink& a = Column(left_column);
  const TFTblFieldLink& b = Column(right_column);
  // Keys are given in this node's numbering; both columns from the same side throw error 27, and a
  // right-first pair is swapped so left_keys_ always holds left-child indices.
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
    // Expression columns and columns without a child source need nothing from the children.
    if (!reads[static_cast<size_t>(c)] || link.Expression || link.SourceChild < 0) continue;
    (link.SourceChild == 0 ? left_reads_ : right_reads_)[static_cast<size_t>(link.SourceColumn)] = true;
  }
  // Keys are always read because the merge compares them even when no output column uses them.
  for (int k : left_keys_) left_reads_[static_cast<size_t>(k)] = true;
  for (int k : right_keys_) right_reads_[static_cast<size_t>(k)] = true;
  left_->SetNeeded(left_reads_);
  right_->SetNeeded(right_reads_);
}

void TFrimAOJoin::ReadRow(TFrimAO& child, const std::vector<bool>& reads, std::vector<Value>& row) {
  row.resize(static_cast<size_t>(child.ColumnCount()));
  for (int i = 0; i < child.ColumnCount(); ++i) {
    const size_t at = static_cast<size_t>(i);
    // Unneeded columns are filled with a typed NULL instead of being read; a reads vector of
    // another size, such as an empty one, means read everything.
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
  // right_empty is never reset, so a left row is kept alone only when the right child has no rows
  // at all.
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
    // Right rows are kept alone only when the left child is empty; otherwise every right row was
    // already paired.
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
  // Sorting both sides on their keys lets one forward pass find equal keys, as in a merge join.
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
    // A smaller left key has no partner ahead on the right, so it is emitted alone only for left
    // or full joins.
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
    // key_row keeps the run's key, because r moves past the run while collecting it; every left
    // row with that key then pairs with every collected right row, e.g. 2 left by 3 right rows
    // gives 6 emits.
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
  // An empty staged row stands for the unmatched side and reads as NULL of the column's type.
  if (row.empty()) {
    out.SetNull(link.ColumnType);
  } else {
    out = row[static_cast<size_t>(link.SourceColumn)];
  }
}

}  // namespace frim

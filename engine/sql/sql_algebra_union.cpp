/*
 * Combines two child operators under UNION, EXCEPT or INTERSECT, each with or without ALL, over
 * matching column lists. The constructor checks the lists and builds unqualified output columns
 * typed from the left side. Produce loads both sides fully, converts values to the output types
 * and sorts each side. It then merges runs of equal rows and emits each kept row through row_,
 * which ReadSource indexes by output position.
 */
#include "engine/sql/sql_algebra.h"

#include <algorithm>

#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_algebra_rows.h"

namespace frim {

TFrimAOUnion::TFrimAOUnion(const TFrimQueryContext& context, std::unique_ptr<TFrimAO> left,
                           std::unique_ptr<TFrimAO> right, int type, bool all, std::vector<int> left_columns,
                           std::vector<int> right_columns)
    : TFrimAO(context), type_(type), all_(all), left_columns_(std::move(left_columns)),
      right_columns_(std::move(right_columns)) {
  // Rejects an unknown set type (40), lists of unequal length (35), blob columns (39), and column
  // pairs with no common type (38).
  if (type < utUnion || type > utIntersect) throw FTblException(40, "", {type});
  if (left_columns_.size() != right_columns_.size()) {
    throw FTblException(35, "", {static_cast<int>(left_columns_.size()), static_cast<int>(right_columns_.size())});
  }
  // Output column i takes the left side's name and type and the larger size, and SourceColumn i is
  // its position in row_.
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
        // Converting each value to the output type first makes left and right rows compare on one
        // type.
        if (row[i].Type() != Column(static_cast<int>(i)).ColumnType) {
          ConvertValue(row[i], Column(static_cast<int>(i)).ColumnType);
        }
      }
      rows.push_back(std::move(row));
    }
    // Sorting puts equal rows next to each other, so each run can be counted in one scan.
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
    // The smaller head row defines the run, the left one when both are equal; at least one side
    // always has a run of one or more rows.
    const std::vector<Value>& current = order <= 0 ? left_rows[i] : right_rows[j];
    size_t left_run = 0;
    size_t right_run = 0;
    while (i + left_run < left_rows.size() && CompareRows(left_rows[i + left_run], current, n) == 0) ++left_run;
    while (j + right_run < right_rows.size() && CompareRows(right_rows[j + right_run], current, n) == 0) ++right_run;
    // Example with 3 equal left rows and 1 right row: UNION ALL gives 4 copies, UNION 1, EXCEPT
    // ALL 2, EXCEPT 0, INTERSECT ALL 1, INTERSECT 1; the default branch is counted as intersect.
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
    // Both runs are consumed at once, so each distinct row is decided exactly once.
    i += left_run;
    j += right_run;
  }
}

void TFrimAOUnion::ReadSource(int index, Value& out) const {
  // row_ holds the last emitted row in output column order.
  out = row_[static_cast<size_t>(Column(index).SourceColumn)];
}

}  // namespace frim

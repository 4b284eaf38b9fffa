/*
 * Presents a PeriodReport to a Qt view. SetReport resets the model and builds the header with
 * ReportHeader, then one cell list per group row and a final totals row with ReportCells; the read
 * methods only serve those cached strings. The last row is drawn bold. Column 0 is left-aligned
 * and the others right-aligned.
 */
#include "app/invoicing/report_table_model.h"

#include <QFont>

namespace brellum {

void ReportTableModel::SetReport(PeriodReport report) {
  beginResetModel();
  report_ = std::move(report);
  header_ = ReportHeader(report_);
  cells_.clear();
  const int taxes = int(report_.tax_names.size());
  for (const ReportRow& row : report_.rows) cells_.push_back(ReportCells(row.group, row.figures, taxes));
  cells_.push_back(ReportCells(kTotalsCaption, report_.totals, taxes));
  endResetModel();
}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
  // An empty header gives no rows, even though cells_ always holds at least the totals row.
  return parent.isValid() || header_.isEmpty() ? 0 : int(cells_.size());
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(header_.size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(cells_.size())) return {};
  switch (role) {
    // QStringList::value gives an empty string for a column beyond the row's cells, so short rows
    // show blanks.
    case Qt::DisplayRole: return cells_[index.row()].value(index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight));
    case Qt::FontRole:
      if (index.row() + 1 == int(cells_.size())) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    default: return {};
  }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return header_.value(section);
  return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace brellum

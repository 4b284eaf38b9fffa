#pragma once

#include <QAbstractTableModel>

#include "app/invoicing/period_report.h"

namespace brellum {

// A period report as table rows for a view: one row per group and the
// totals row last (in bold); the amounts right-aligned as in the CSV file.
class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetReport(PeriodReport report);
  const PeriodReport& Report() const { return report_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  PeriodReport report_;
  QStringList header_;
  std::vector<QStringList> cells_;  // every row, the totals last
};

}  // namespace brellum

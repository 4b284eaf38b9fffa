#pragma once

#include <functional>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QString>

#include "app/invoicing/period_report.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace brellum {

class DatePicker;
class ReportTableModel;
class Settings;

// The period report window: a period (this month ... last year, or from–to
// dates), a grouping, the document types that count (those that bill at
// first), the table with its totals row, "Export CSV…" and "Print…" through
// the invoices' print preview. Every change of a choice reads and computes
// the report anew. The window reads through `read`, never the database.
class ReportWindow : public QDialog {
  Q_OBJECT

 public:
  // The documents of a span; false with a message for the user.
  using Reader = std::function<bool(const DateSpan& span, std::vector<PeriodDocument>* documents, QString* error)>;

  // `folder`: where the CSV and PDF files are offered first.
  ReportWindow(const Settings& settings, Reader read, const QDate& today, const QString& folder,
               QWidget* parent = nullptr);
  ~ReportWindow() override;

  const PeriodReport& Report() const;
  // Writes the report as CSV; false with the message shown in a box.
  bool ExportCsv(const QString& path);
  // The file name offered: "Report 2026-01-01 to 2026-03-31.csv" (or .pdf).
  QString FileName(const QString& suffix) const;

 private:
  void Refresh();
  void PeriodChosen();
  void DatesEdited();
  void AskAndExport();
  void Print();

  const Settings& settings_;
  Reader read_;
  QDate today_;
  QString folder_;
  QComboBox* period_;
  DatePicker* from_;
  DatePicker* to_;
  QComboBox* grouping_;
  QListWidget* types_;
  QTableView* table_;
  QLabel* note_;
  QPushButton* export_;
  QPushButton* print_;
  ReportTableModel* model_;
};

}  // namespace brellum

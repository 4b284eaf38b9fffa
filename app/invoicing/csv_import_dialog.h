#pragma once

#include <functional>

#include <QDialog>

#include "app/data/csv_import.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace brellum {

// The preview of an import: every row of the file with the ID it gets, or
// why it is refused, or which record it duplicates. Duplicates are added
// only with "Add duplicates too"; for items, "decimal separator" reads the
// prices again with the computer's decimal separator. "Import" adds.
class CsvImportDialog : public QDialog {
  Q_OBJECT

 public:
  // `replan` reads the file again with another decimal separator (a plan
  // with an error when it cannot); without it, or when the computer's
  // separator is a point, there is no such choice.
  CsvImportDialog(CsvImportPlan plan, const QString& file_name,
                  std::function<CsvImportPlan(QChar decimal_point)> replan, QWidget* parent = nullptr);

  const CsvImportPlan& Plan() const { return plan_; }
  bool WithDuplicates() const;

 private:
  void ShowPlan();
  void OnSeparatorToggled(bool locale);

  CsvImportPlan plan_;
  std::function<CsvImportPlan(QChar)> replan_;
  QLabel* summary_;
  QLabel* ignored_;
  QTableWidget* table_;
  QCheckBox* duplicates_;
  QCheckBox* separator_ = nullptr;
  QPushButton* import_;
};

}  // namespace brellum

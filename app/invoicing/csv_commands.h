#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "app/data/business_database.h"
#include "app/money/money.h"

class QPushButton;
class QWidget;

namespace brellum {

class ListStore;
class RecordPage;

// "Ex&port…" and "&Import…" on the customers or inventory tab, in a row
// under the list: the list as a CSV file, and a CSV file into the list
// through the import preview. The typed record is saved first; failures are
// shown, and the list is loaded again after an import.
class CsvCommands : public QObject {
  Q_OBJECT

 public:
  CsvCommands(RecordPage* page, BusinessDatabase::Table table);

  // The list with the two buttons under it, for the page's splitter.
  QWidget* UnderGrid(QWidget* grid);
  QPushButton* ExportButton() const { return export_; }
  QPushButton* ImportButton() const { return import_; }

  void Export();
  void Import();
  // The rates an imported item gets when the file has none.
  void SetDefaultRates(Money tax1, Money tax2) {
    tax1_ = tax1;
    tax2_ = tax2;
  }

 private:
  // The page's list after the typed record is saved; null (with the
  // reason shown) when there is none or the save failed.
  ListStore* OpenStore();
  bool ForCustomers() const { return table_ == BusinessDatabase::Table::kCustomers; }
  QString Noun() const { return ForCustomers() ? "customers" : "items"; }

  RecordPage* page_;
  BusinessDatabase::Table table_;
  QPushButton* export_;
  QPushButton* import_;
  Money tax1_;
  Money tax2_;
};

// Tests choose the file instead of a person (`save` for Export); an empty
// name cancels. Pass nullptr to show the file dialogs again.
using CsvFileChooser = std::function<QString(bool save, const QString& suggested)>;
void SetCsvFileChooserForTesting(CsvFileChooser chooser);

}  // namespace brellum

/*
 * Builds the export and import buttons for a customers or goods page and runs both commands. Each
 * command first goes through OpenStore, which refuses when the database is closed and saves the
 * typed record; the file name then comes from a chooser that tests can replace, or from the Qt
 * file dialogs. Export asks, under a filter, whether to write only the listed rows, and writes
 * through QSaveFile. Import plans the whole file, shows the plan in CsvImportDialog, adds the
 * accepted rows and reloads the list, after a failure too.
 */
#include "app/invoicing/csv_commands.h"

#include <exception>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/data/csv_export.h"
#include "app/data/csv_import.h"
#include "app/data/list_store.h"
#include "app/invoicing/csv_import_dialog.h"
#include "app/invoicing/record_page.h"
#include "app/widgets/form_helpers.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// A function-local static, so the test hook and ChooseFile share one chooser that exists from its
// first use.
CsvFileChooser& FileChooser() {
  static CsvFileChooser chooser;
  return chooser;
}

// A chooser set by a test answers both cases; otherwise Save opens at the suggested file and Open
// opens at its folder.
QString ChooseFile(QWidget* parent, bool save, const QString& suggested) {
  if (FileChooser()) return FileChooser()(save, suggested);
  const QString filter = "CSV files (*.csv);;All files (*)";
  return save ? QFileDialog::getSaveFileName(parent, "Export", suggested, filter)
              : QFileDialog::getOpenFileName(parent, "Import", QFileInfo(suggested).path(), filter);
}

QString Documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

}  // namespace

void SetCsvFileChooserForTesting(CsvFileChooser chooser) { FileChooser() = std::move(chooser); }

// The buttons are owned by the page; their object names and hints depend on the table, so each tab
// gets its own pair.
CsvCommands::CsvCommands(RecordPage* page, BusinessDatabase::Table table)
    : QObject(page), page_(page), table_(table) {
  const bool customers = ForCustomers();
  auto button = [page](const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(ListPage::kButtonSize);
    SetHint(b, hint);
    return b;
  };
  export_ = button(customers ? "bnExportCustomers" : "bnExportGoods", "Ex&port…",
                   customers ? "Write the customers to a CSV file" : "Write the items to a CSV file");
  import_ = button(customers ? "bnImportCustomers" : "bnImportGoods", "&Import…",
                   customers ? "Add customers from a CSV file" : "Add items from a CSV file");
  connect(export_, &QPushButton::clicked, this, &CsvCommands::Export);
  connect(import_, &QPushButton::clicked, this, &CsvCommands::Import);
}

// The grid takes all extra height (stretch 1) and the trailing stretch keeps the two buttons at
// the left.
QWidget* CsvCommands::UnderGrid(QWidget* grid) {
  auto* panel = new QWidget(page_);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(grid, 1);
  auto* row = new QHBoxLayout;
  row->setSpacing(3);
  row->addWidget(export_);
  row->addWidget(import_);
  row->addStretch(1);
  column->addLayout(row);
  return panel;
}

ListStore* CsvCommands::OpenStore() {
  ListStore* store = page_->Store();
  if (!store || !store->IsOpen()) {
    ShowMessageBox(page_, QString("There are no %1 to work with: the database is not open.").arg(Noun()));
    return nullptr;
  }
  // The record being typed goes into the file or the duplicate check too.
  return page_->PostPending() ? store : nullptr;
}

void CsvCommands::Export() {
  ListStore* store = OpenStore();
  if (!store) return;
  bool listed_only = false;
  if (store->Filtered()) {
    int64_t total = 0;
    try {
      // A missing count reads as 0; an engine error is shown in the status bar and stops the
      // export before any file is chosen.
      BoundQuery aux = store->Database().Aux();
      total = (ForCustomers() ? aux.ScalarInt("select count(*) from Customers")
                              : aux.ScalarInt("select count(*) from Goods"))
                  .value_or(0);
    } catch (const std::exception& e) {
      emit page_->statusMessage(QString::fromUtf8(e.what()), true);
      return;
    }
    // Only Yes limits the file to the listed rows; for example with 1 of 2 customers shown, No
    // writes both.
    listed_only = AskQuestion(page_,
                              QString("The list shows %1 of %2 %3. Export only those shown? Answer No to export "
                                      "all %2.")
                                  .arg(store->Count())
                                  .arg(total)
                                  .arg(Noun()),
                              QuestionStyle::kConfirmation) == Answer::kYes;
  }
  const QString path = ChooseFile(page_, true, QDir(Documents()).filePath(Noun() + ".csv"));
  // An empty path means the choice was cancelled.
  if (path.isEmpty()) return;
  CsvExport csv;
  try {
    csv = listed_only ? ExportListedCsv(*store) : ExportTableCsv(store->Database(), table_);
  } catch (const std::exception& e) {
    emit page_->statusMessage(QString::fromUtf8(e.what()), true);
    return;
  }
  QSaveFile file(path);
  // The steps short-circuit in order; a short write counts as a failure, and the file is only
  // replaced by commit after the whole content was written.
  if (!file.open(QIODevice::WriteOnly) || file.write(csv.bytes) != csv.bytes.size() || !file.commit()) {
    const QString text = QString("The file \"%1\" could not be written: %2").arg(path, file.errorString());
    emit page_->statusMessage(text, true);
    ShowMessageBox(page_, text);
    return;
  }
  // The status names the number of records actually exported, not the number listed.
  emit page_->statusMessage(QString("%1 %2 written to \"%3\"").arg(csv.records).arg(Noun(), path), false);
}

void CsvCommands::Import() {
  ListStore* store = OpenStore();
  if (!store) return;
  const QString path = ChooseFile(page_, false, QDir(Documents()).filePath(Noun() + ".csv"));
  if (path.isEmpty()) return;
  QFile file(path);
  // The whole file is read at once and given to the planner as bytes.
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(page_, QString("The file \"%1\" could not be read: %2").arg(path, file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  BusinessDatabase& database = store->Database();
  CsvImportOptions options;
  options.default_tax1 = tax1_;
  options.default_tax2 = tax2_;
  options.today = QDate::currentDate();
  // Also run from the dialog, where an engine error must not escape.
  auto plan_for = [&, bytes, options](QChar point) mutable {
    // Mutable because each call sets the decimal point on its own copy of the options; the bytes
    // and options are copies, while the database and this object are used by reference and must
    // outlive the dialog, which they do here.
    options.decimal_point = point;
    try {
      return PlanCsvImport(database, table_, bytes, options);
    } catch (const std::exception& e) {
      CsvImportPlan failed;
      failed.error = QString::fromUtf8(e.what());
      return failed;
    }
  };
  try {
    // The first reading always takes a point as decimal separator.
    CsvImportPlan plan = plan_for(u'.');
    if (!plan.error.isEmpty()) {
      ShowMessageBox(page_, QString("The file \"%1\" cannot be imported.\n%2").arg(path, plan.error));
      return;
    }
    // Customers get no re-reading function, so their preview offers no separator choice.
    CsvImportDialog dialog(std::move(plan), path, ForCustomers() ? nullptr : std::function(plan_for), page_);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog's current plan is added, so a re-reading with another separator or the duplicates
    // choice takes effect here.
    const int added = AddCsvRows(database, dialog.Plan(), dialog.WithDuplicates());
    page_->LoadList(true);
    emit page_->statusMessage(QString("%1 %2 imported from \"%3\"").arg(added).arg(Noun(), path), false);
  } catch (const std::exception& e) {
    const QString text = QString("Nothing was imported: %1").arg(QString::fromUtf8(e.what()));
    // The list is loaded again on failure too, so that it shows the database as it now stands.
    page_->LoadList(true);
    emit page_->statusMessage(text, true);
    ShowMessageBox(page_, text);
  }
}

}  // namespace brellum

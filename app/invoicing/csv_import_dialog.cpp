/*
 * Shows a CsvImportPlan as a read-only table with a summary, and lets the person choose whether
 * duplicates are added and, for a plan that can be read again under a locale without a point,
 * which decimal separator the file uses. ShowPlan rebuilds the table, the duplicates caption, the
 * summary, the ignored-columns line and the Import button from plan_ and the duplicates box; it
 * runs on construction, on each duplicates toggle and after a successful re-reading.
 * OnSeparatorToggled replaces plan_ only when the new plan has no error. Callers read Plan() and
 * WithDuplicates() once the dialog is accepted.
 */
#include "app/invoicing/csv_import_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

const QColor kRefusedColor(170, 0, 0);
const QColor kDuplicateColor(150, 90, 0);

bool ForCustomers(const CsvImportPlan& plan) { return plan.table == BusinessDatabase::Table::kCustomers; }

// The fields the preview shows: enough to tell the rows apart.
QStringList ShownFields(const CsvImportPlan& plan) {
  return ForCustomers(plan) ? QStringList{"BillTo", "BillAddress1", "BillAddress2", "Email"}
                            : QStringList{"Description", "Price", "Tax1", "Tax2", "Vendor"};
}

}  // namespace

CsvImportDialog::CsvImportDialog(CsvImportPlan plan, const QString& file_name,
                                 std::function<CsvImportPlan(QChar)> replan, QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)), replan_(std::move(replan)) {
  setObjectName("dlgCsvImport");
  setWindowTitle(ForCustomers(plan_) ? "Import customers" : "Import items");
  resize(720, 440);
  auto* column = new QVBoxLayout(this);

  auto* file = new QLabel(QString("File: %1").arg(QFileInfo(file_name).fileName()), this);
  file->setToolTip(file_name);
  column->addWidget(file);
  summary_ = new QLabel(this);
  summary_->setObjectName("lSummary");
  column->addWidget(summary_);
  ignored_ = new QLabel(this);
  ignored_->setObjectName("lIgnoredColumns");
  ignored_->setWordWrap(true);
  column->addWidget(ignored_);

  table_ = new QTableWidget(this);
  table_->setObjectName("grImportRows");
  // The preview is read only, and Tab leaves the table for the boxes and buttons.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(table_, 1);

  duplicates_ = new QCheckBox(this);
  duplicates_->setObjectName("cbAddDuplicates");
  connect(duplicates_, &QCheckBox::toggled, this, &CsvImportDialog::ShowPlan);
  column->addWidget(duplicates_);

  // The first character of the locale's decimal separator, compared with a point to decide whether
  // a choice exists.
  const QChar locale_point = QLocale().decimalPoint().front();
  // Without this box separator_ stays null, and OnSeparatorToggled is never connected.
  if (replan_ && locale_point != u'.') {
    separator_ = new QCheckBox(
        QString("Prices and rates use this computer's decimal &separator (\"%1\") instead of a point").arg(locale_point),
        this);
    separator_->setObjectName("cbLocaleDecimal");
    connect(separator_, &QCheckBox::toggled, this, &CsvImportDialog::OnSeparatorToggled);
    column->addWidget(separator_);
  }

  auto* buttons = new QDialogButtonBox(this);
  import_ = buttons->addButton("&Import", QDialogButtonBox::AcceptRole);
  import_->setObjectName("bnImport");
  // Import is the default button, so Return in the dialog accepts it.
  import_->setDefault(true);
  QPushButton* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("bnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);

  // Runs only after every widget exists, since it reads the duplicates box and enables Import.
  ShowPlan();
  import_->setFocus();
}

bool CsvImportDialog::WithDuplicates() const { return duplicates_->isChecked(); }

void CsvImportDialog::OnSeparatorToggled(bool locale) {
  // Ticked reads with the locale's separator, unticked with a point again.
  CsvImportPlan plan = replan_(locale ? QLocale().decimalPoint().front() : QChar(u'.'));
  if (!plan.error.isEmpty()) {
    ShowMessageBox(this, plan.error);
    // The box goes back to its previous state without emitting toggled, which would read the file
    // once more; plan_ and the table stay as they were.
    const QSignalBlocker blocker(separator_);
    separator_->setChecked(!locale);
    return;
  }
  plan_ = std::move(plan);
  ShowPlan();
}

void CsvImportDialog::ShowPlan() {
  const bool customers = ForCustomers(plan_);
  const bool with_duplicates = WithDuplicates();
  const QStringList shown = ShownFields(plan_);

  // The outcome before the fields, so that a reason is in sight.
  QStringList headers = {"Line", "ID", "Outcome"};
  headers += shown;
  // clear also drops the header labels, so they are set again on each rebuild.
  table_->clear();
  table_->setColumnCount(int(headers.size()));
  table_->setHorizontalHeaderLabels(headers);
  table_->setRowCount(int(plan_.rows.size()));
  for (int r = 0; r < int(plan_.rows.size()); ++r) {
    const CsvImportRow& row = plan_.rows[size_t(r)];
    // A refused row gets no ID cell.
    QStringList cells = {QString::number(row.line), row.Refused() ? QString() : QString::number(row.id)};
    QColor color;
    if (row.Refused()) {
      cells.append("Refused: " + row.refusal);
      color = kRefusedColor;
    } else if (row.Duplicate()) {
      // The outcome text follows the duplicates box, so toggling it rewrites every duplicate row.
      cells.append(QString("Same as %1: %2").arg(row.duplicate_of, with_duplicates ? "added too" : "left out"));
      color = kDuplicateColor;
    } else {
      cells.append("Added");
    }
    // A field the file lacks has index -1, and value then gives an empty cell.
    for (const QString& field : shown) cells.append(row.texts.value(plan_.fields.indexOf(field)));
    for (int c = 0; c < int(cells.size()); ++c) {
      // simplified turns "Calle 1\nPiso 2" into "Calle 1 Piso 2"; the tooltip keeps the text as
      // read.
      auto* item = new QTableWidgetItem(cells[c].simplified());  // one line per row
      item->setToolTip(cells[c]);
      // Added rows keep an invalid colour and so the table's usual text colour.
      if (color.isValid()) item->setForeground(color);
      table_->setItem(r, c, item);
    }
  }
  table_->resizeColumnsToContents();

  const int duplicates = plan_.Duplicates();
  duplicates_->setText(QString("Add &duplicates too (%1 %2 the same as %3 already there or earlier in the file)")
                           .arg(duplicates)
                           .arg(duplicates == 1 ? "row is" : "rows are")
                           .arg(customers ? "a customer" : "an item"));
  // With no duplicates the box cannot be ticked.
  duplicates_->setEnabled(duplicates > 0);

  // For example 3 rows with 1 refused and 1 duplicate give 1 without duplicates and 2 with them.
  const int added = plan_.Addable(with_duplicates);
  summary_->setText(QString("%1 of %2 rows will be added as new %3; %4 refused; %5 %6.")
                        .arg(added)
                        .arg(plan_.rows.size())
                        .arg(customers ? "customers" : "items")
                        .arg(plan_.Refused())
                        .arg(duplicates)
                        .arg(QString(duplicates == 1 ? "duplicate" : "duplicates") +
                             (with_duplicates ? " added too" : " left out")));
  ignored_->setText(plan_.ignored_columns.isEmpty()
                        ? QString("Every column of the file is used.")
                        : QString("Columns ignored (not fields of the list): %1").arg(plan_.ignored_columns.join(", ")));
  // Import is only possible when at least one row would be added, so a file whose rows are all
  // refused cannot be imported.
  import_->setEnabled(added > 0);
}

}  // namespace brellum

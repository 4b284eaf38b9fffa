/*
 * A dialog where the user picks a span of dates, a grouping and the document types to count, and
 * sees the resulting period report. Each change runs Refresh, which reads the span's documents
 * through the reader passed in, computes the report and hands it to the table model. Export and
 * Print then work from the report the model holds, so they use what the table shows. Choosing a
 * period fills the date pickers, and editing a date moves the period box to its last entry. Errors
 * show in red below the table and disable Export and Print.
 */
#include "app/invoicing/report_window.h"

#include <iterator>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "app/invoicing/report_table_model.h"
#include "app/printing/invoice_preview.h"
#include "app/printing/report_painter.h"
#include "app/printing/table_layout.h"
#include "app/settings/settings.h"
#include "app/widgets/date_picker.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// PeriodChosen and DatesEdited look up this array by the combo's index, so its order must match
// the items added, with kDates last.
constexpr PeriodChoice kPeriods[] = {PeriodChoice::kThisMonth,   PeriodChoice::kLastMonth, PeriodChoice::kThisQuarter,
                                     PeriodChoice::kLastQuarter, PeriodChoice::kThisYear,  PeriodChoice::kLastYear,
                                     PeriodChoice::kDates};
// Refresh maps the grouping combo's index into this array, so its order is the order of the items.
constexpr Grouping kGroupings[] = {Grouping::kMonth, Grouping::kQuarter, Grouping::kCustomer, Grouping::kType};
// Where the window opens: the quarter being worked on.
constexpr int kFirstPeriod = 2;

QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

ReportWindow::ReportWindow(const Settings& settings, Reader read, const QDate& today, const QString& folder,
                           QWidget* parent)
    : QDialog(parent), settings_(settings), read_(std::move(read)), today_(today), folder_(folder) {
  setObjectName("frmReports");
  setWindowTitle("Period reports");

  // Created in the order of the screen, which is the Tab order.
  period_ = new QComboBox(this);
  period_->setObjectName("cbPeriod");
  for (PeriodChoice choice : kPeriods) period_->addItem(PeriodChoiceText(choice));
  from_ = new DatePicker(this);
  from_->setObjectName("dpFrom");
  to_ = new DatePicker(this);
  to_->setObjectName("dpTo");
  grouping_ = new QComboBox(this);
  grouping_->setObjectName("cbGrouping");
  for (Grouping grouping : kGroupings) grouping_->addItem(GroupingText(grouping));
  types_ = new QListWidget(this);
  types_->setObjectName("lbTypes");
  // The types ticked at the start are those named in BillingTypes; the others are listed but not
  // counted.
  const QStringList billing = BillingTypes(settings_);
  for (const QString& type : DocumentTypes(settings_)) {
    auto* item = new QListWidgetItem(type, types_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(billing.contains(type) ? Qt::Checked : Qt::Unchecked);
  }
  types_->setCurrentRow(0);
  types_->setToolTip("Space ticks or clears a type; a credit memo counts negative");
  types_->setFixedWidth(150);
  table_ = new QTableView(this);
  table_->setObjectName("grReport");
  model_ = new ReportTableModel(this);
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(false);
  note_ = new QLabel(this);
  note_->setObjectName("lNote");
  export_ = new QPushButton(QString::fromUtf8("&Export CSV…"), this);
  export_->setObjectName("bnExportCsv");
  export_->setToolTip("Write the table as a CSV file, one row per group and the totals");
  print_ = new QPushButton(QString::fromUtf8("&Print…"), this);
  print_->setObjectName("bnPrint");
  print_->setToolTip("Show the report in the print preview");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->addButton(export_, QDialogButtonBox::ActionRole);
  buttons->addButton(print_, QDialogButtonBox::ActionRole);
  // Enter takes a typed date; it must not export, print or close as well.
  for (QAbstractButton* button : buttons->buttons()) {
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
  }

  auto* choices = new QGridLayout;
  choices->addWidget(Caption("Peri&od:", period_, this), 0, 0);
  choices->addWidget(period_, 0, 1);
  choices->addWidget(Caption("&From:", from_, this), 0, 2);
  choices->addWidget(from_, 0, 3);
  choices->addWidget(Caption("&To:", to_, this), 0, 4);
  choices->addWidget(to_, 0, 5);
  choices->addWidget(Caption("&Group by:", grouping_, this), 1, 0);
  choices->addWidget(grouping_, 1, 1);
  choices->setColumnStretch(6, 1);
  auto* types_column = new QVBoxLayout;
  types_column->addWidget(Caption("Document t&ypes:", types_, this));
  types_column->addWidget(types_, 1);
  auto* middle = new QHBoxLayout;
  middle->addLayout(types_column);
  middle->addWidget(table_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choices);
  layout->addLayout(middle, 1);
  layout->addWidget(note_);
  layout->addWidget(buttons);
  resize(860, 480);

  // The index is set before the signal is connected, so it does not run PeriodChosen; 596 runs it
  // once after all controls are wired.
  period_->setCurrentIndex(kFirstPeriod);
  connect(period_, &QComboBox::currentIndexChanged, this, &ReportWindow::PeriodChosen);
  connect(from_, &DatePicker::dateEdited, this, &ReportWindow::DatesEdited);
  connect(to_, &DatePicker::dateEdited, this, &ReportWindow::DatesEdited);
  connect(grouping_, &QComboBox::currentIndexChanged, this, &ReportWindow::Refresh);
  connect(types_, &QListWidget::itemChanged, this, &ReportWindow::Refresh);
  connect(export_, &QPushButton::clicked, this, &ReportWindow::AskAndExport);
  connect(print_, &QPushButton::clicked, this, &ReportWindow::Print);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  PeriodChosen();
}

ReportWindow::~ReportWindow() = default;

const PeriodReport& ReportWindow::Report() const { return model_->Report(); }

void ReportWindow::PeriodChosen() {
  // For a choice whose span has no valid first day, the pickers keep their dates and only Refresh
  // runs.
  const DateSpan span = SpanOf(kPeriods[period_->currentIndex()], today_);
  // From–to keeps the days shown, to be edited from there.
  if (span.first.isValid()) {
    from_->SetDate(span.first);
    to_->SetDate(span.last);
  }
  Refresh();
}

void ReportWindow::DatesEdited() {
  {
    // Blocked so that switching to the last entry does not run PeriodChosen, which would refresh a
    // second time.
    const QSignalBlocker quiet(period_);
    period_->setCurrentIndex(int(std::size(kPeriods)) - 1);
  }
  Refresh();
}

void ReportWindow::Refresh() {
  ReportOptions options;
  options.span = {from_->Date(), to_->Date()};
  options.grouping = kGroupings[grouping_->currentIndex()];
  for (int i = 0; i < types_->count(); ++i) {
    if (types_->item(i)->checkState() == Qt::Checked) options.types.append(types_->item(i)->text());
  }
  note_->setStyleSheet("color: red");
  std::vector<PeriodDocument> documents;
  QString error;
  if (!options.span.first.isValid() || !options.span.last.isValid() || options.span.last < options.span.first) {
    note_->setText("Choose a first day on or before the last day.");
  } else if (!read_(options.span, &documents, &error)) {
    note_->setText(error);
  } else {
    note_->setStyleSheet({});
    note_->clear();
  }
  // The report is computed even when the dates or the read failed, from no documents, so the table
  // never keeps figures of an earlier span.
  PeriodReport report = ComputePeriodReport(documents, options, settings_, today_);
  if (note_->text().isEmpty() && report.not_counted > 0) {
    note_->setText(QString("%1 document(s) of the period are of types not counted.").arg(report.not_counted));
  }
  model_->SetReport(std::move(report));
  const bool usable = note_->styleSheet().isEmpty();
  export_->setEnabled(usable);
  print_->setEnabled(usable);
}

QString ReportWindow::FileName(const QString& suffix) const {
  const DateSpan& span = Report().options.span;
  // Uses the span stored in the shown report, in ISO form, not the pickers, so the name matches
  // the exported figures.
  return QString("Report %1 to %2.%3").arg(span.first.toString(Qt::ISODate), span.last.toString(Qt::ISODate), suffix);
}

bool ReportWindow::ExportCsv(const QString& path) {
  QSaveFile file(path);
  const QByteArray bytes = ReportCsv(Report());
  // QSaveFile writes to a temporary file that commit puts in place. A short write or a failed
  // commit leaves any earlier file untouched and shows the error.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    ShowMessageBox(this, QString("The file \"%1\" cannot be written: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

void ReportWindow::AskAndExport() {
  const QString path = QFileDialog::getSaveFileName(this, QString::fromUtf8("Export CSV…"),
                                                    QDir(folder_).filePath(FileName("csv")), "CSV files (*.csv)");
  if (path.isEmpty()) return;
  // ".csv" is appended when the chosen name has no suffix. The folder is remembered only after a
  // successful write.
  if (ExportCsv(QFileInfo(path).suffix().isEmpty() ? path + ".csv" : path)) folder_ = QFileInfo(path).absolutePath();
}

void ReportWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  PrepareReportPrinter(printer);
  // The preview runs modally on a local printer; its suggested file name and folder come from the
  // shown report and the last export folder.
  InvoicePreview preview(&printer, LayOutTable(ReportTable(Report(), settings_)), FileName("pdf"), folder_, this);
  preview.exec();
}

}  // namespace brellum

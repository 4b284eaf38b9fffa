/*
 * Builds the restore dialog: a label naming the backup folder, a four-column table of backups, and
 * Restore and Close buttons. Reload fills the table from BackupFolder and stores each backup's
 * path in its date cell. The selection enables Restore, and RestoreChosen reads that path back
 * into selected_ before accepting. SetFolder and ChooseFolder store a new folder in the extra
 * settings and reload the table at once.
 */
#include "app/restore_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data/backup.h"
#include "app/settings/extra_settings.h"
#include "app/widgets/message_boxes.h"

namespace brellum {
namespace {

// Cells can be selected but not edited, and number cells are right aligned.
QTableWidgetItem* Cell(const QString& text, bool number) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// A negative count is shown as a question mark instead of a number.
QString CountText(qint64 count) { return count < 0 ? QString("?") : QString::number(count); }

}  // namespace

RestoreDialog::RestoreDialog(const QString& data_dir, ExtraSettings& settings, QWidget* parent)
    : QDialog(parent), data_dir_(data_dir), settings_(settings) {
  setObjectName("frmRestore");
  setWindowTitle("Restore a backup");
  auto* layout = new QVBoxLayout(this);

  auto* folder_row = new QHBoxLayout;
  folder_label_ = new QLabel(this);
  folder_label_->setObjectName("lFolder");
  folder_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* folder_button = new QPushButton("&Folder…", this);
  folder_button->setObjectName("bnFolder");
  folder_button->setToolTip("Choose the folder the backups go to, another disk for instance");
  folder_row->addWidget(folder_label_, 1);
  folder_row->addWidget(folder_button);
  layout->addLayout(folder_row);

  auto* caption = new QLabel("&Backups:", this);
  layout->addWidget(caption);
  list_ = new QTableWidget(0, 4, this);
  list_->setObjectName("lvBackups");
  list_->setHorizontalHeaderLabels({"Date and time", "Customers", "Items", "Invoices"});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->setTabKeyNavigation(false);
  // The buddy makes the caption's &B shortcut move the focus to the table.
  caption->setBuddy(list_);
  layout->addWidget(list_, 1);

  auto* buttons = new QHBoxLayout;
  restore_button_ = new QPushButton("&Restore", this);
  restore_button_->setObjectName("bnRestoreChosen");
  restore_button_->setToolTip("Put the chosen backup in place of the current data");
  auto* close_button = new QPushButton("&Close", this);
  close_button->setObjectName("bnClose");
  buttons->addStretch(1);
  buttons->addWidget(restore_button_);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  connect(folder_button, &QPushButton::clicked, this, &RestoreDialog::ChooseFolder);
  connect(restore_button_, &QPushButton::clicked, this, &RestoreDialog::RestoreChosen);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  // Restore is usable only while a row is selected.
  connect(list_, &QTableWidget::itemSelectionChanged, this,
          [this] { restore_button_->setEnabled(!list_->selectedItems().isEmpty()); });
  setTabOrder(folder_button, list_);
  setTabOrder(list_, restore_button_);
  setTabOrder(restore_button_, close_button);
  resize(520, 360);
  // Reload runs only after every widget exists, because it fills list_ and sets restore_button_.
  Reload();
  list_->setFocus();
}

void RestoreDialog::Reload() {
  const BackupFolder folder = BackupFolder::FromSettings(data_dir_, settings_);
  folder_label_->setText(QString("Backups in %1").arg(QDir::toNativeSeparators(folder.Path())));
  // Clearing the rows first lets a second Reload replace the list rather than add to it.
  list_->setRowCount(0);
  for (const BackupFolder::Entry& entry : folder.List()) {
    const BackupCounts counts = CountRecords(entry.path);
    const int row = list_->rowCount();
    list_->insertRow(row);
    QTableWidgetItem* when = Cell(QLocale().toString(entry.taken, QLocale::ShortFormat), false);
    // The backup's path travels in the date cell's user data; RestoreChosen reads it from column 0
    // whichever cell of the row is selected.
    when->setData(Qt::UserRole, entry.path);
    list_->setItem(row, 0, when);
    list_->setItem(row, 1, Cell(CountText(counts.customers), true));
    list_->setItem(row, 2, Cell(CountText(counts.items), true));
    list_->setItem(row, 3, Cell(CountText(counts.invoices), true));
  }
  // The first listed backup is preselected; with an empty folder no row exists and Restore stays
  // disabled.
  if (list_->rowCount() > 0) list_->selectRow(0);
  restore_button_->setEnabled(list_->rowCount() > 0);
}

void RestoreDialog::SetFolder(const QString& folder) {
  settings_.SetValue(QString::fromLatin1(BackupFolder::kFolderKey), folder);
  QString error;
  if (!settings_.Save(&error)) {
    // A failed save is reported only when a handler is set. The list is reloaded from the new
    // folder anyway, since settings_ already holds the new value.
    if (OnError) OnError(error);
  }
  Reload();
}

void RestoreDialog::ChooseFolder() {
  const QString start = BackupFolder::FromSettings(data_dir_, settings_).Path();
  const QString folder = QFileDialog::getExistingDirectory(this, "Backup folder", start);
  // An empty result, as when the folder dialog is cancelled, leaves the folder as it is.
  if (!folder.isEmpty()) SetFolder(folder);
}

void RestoreDialog::RestoreChosen() {
  const QList<QTableWidgetItem*> chosen = list_->selectedItems();
  if (chosen.isEmpty()) return;
  // Any cell of the row may be the selected one, so the date cell is fetched from column 0 of that
  // row.
  QTableWidgetItem* when = list_->item(chosen.first()->row(), 0);
  const QString text =
      QString("Restore the backup of %1?\n\nThe current database and settings are backed up first. Brellum then "
              "closes; start it again to work with the restored data.")
          .arg(when->text());
  if (AskQuestion(this, text, QuestionStyle::kConfirmation) != Answer::kYes) return;
  // selected_ is set only after a yes, so a refused confirmation leaves SelectedBackup unchanged
  // and the dialog open.
  selected_ = when->data(Qt::UserRole).toString();
  accept();
}

}  // namespace brellum

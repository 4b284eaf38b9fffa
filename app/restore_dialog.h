#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;

namespace brellum {

class ExtraSettings;

// "Restore": the backups of the backup folder, newest first, with their date
// and time and the records they hold (customers, items, invoices). "&Folder…"
// picks another backup folder (kept in the extra settings); "&Restore" asks
// for a confirmation and closes the dialog accepted with the chosen backup,
// which the caller then restores.
class RestoreDialog : public QDialog {
  Q_OBJECT

 public:
  RestoreDialog(const QString& data_dir, ExtraSettings& settings, QWidget* parent = nullptr);

  // The chosen backup's folder once accepted.
  QString SelectedBackup() const { return selected_; }
  // Fills the list from the backup folder again.
  void Reload();

  QTableWidget* List() const { return list_; }
  // Sets the backup folder as the Folder button would (and saves it).
  void SetFolder(const QString& folder);

  // Shows a failure to save the folder setting.
  std::function<void(const QString& text)> OnError;

 private:
  void ChooseFolder();
  void RestoreChosen();

  QString data_dir_;
  ExtraSettings& settings_;
  QString selected_;
  QLabel* folder_label_;
  QTableWidget* list_;
  QPushButton* restore_button_;
};

}  // namespace brellum

#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "app/settings/settings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace brellum {

class OptionGrid;
class PictureBox;

// The "Options" dialog: edits the 60 settings. Every editing control carries
// its settings key as object name. The dialog shows the values of `settings`
// when created; OK collects the controls back into `settings` and writes them
// to the settings file (SetSettingsPath; nothing is written while it is
// empty), Cancel keeps nothing. Either way the tax names are cleaned up first.
class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOptions(Settings& settings, QWidget* parent = nullptr);
  ~TfrmOptions() override;

  void SetSettingsPath(const QString& path) { settings_path_ = path; }
  const QString& SettingsPath() const { return settings_path_; }

  // True after OK when the year filter was switched, or is on and its year changed.
  bool YearOptionChanged() const { return year_option_changed_; }

  // Loads, fits to 150 x 100 and shows a logo picture (BMP or JPEG, chosen by
  // the extension; any other extension gives an empty picture). False, with a
  // message, when the file cannot be decoded or its picture is far too large;
  // the shown logo then stays. A damaged picture that still decodes is shown,
  // with a message listing the decoder's warnings.
  bool LoadPictureFile(const QString& path);

  // The dialog's message boxes; replaceable so that callers (and tests) can
  // show or capture them differently.
  std::function<void(const QString& text)> OnShowMessage;
  // Status messages for the main window's status bar (error flag). Without a
  // handler they go to the parent main window's status bar, if any.
  std::function<void(const QString& text, bool error)> OnStatusMessage;

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildCompanyPage();
  QWidget* BuildTaxesPage();
  QWidget* BuildMessagesPage();
  QWidget* BuildInvoicePage();
  QWidget* BuildLogoPage();
  QWidget* BuildLabelsPage();
  QWidget* BuildTermsPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildPrintingPage();
  QWidget* BuildYearPage();
  QLineEdit* NewEdit(const char* key);

  void ApplyValue(int index, const QString& value);
  QString CollectValue(int index) const;
  void ApplyDefaults(int first, int last);

  void RefreshTaxCaptions();
  void CleanUpTaxNames();
  // Checks run when an edit loses the focus; they return the focus on error.
  void CheckTaxRate(QLineEdit* rate, QLineEdit* name);
  void CheckStartingNumber();
  void RemoveOption(OptionGrid* grid);
  void SelectPicture();

  void KeepStatusBarInSight();
  void Message(const QString& text);
  void Status(const QString& text, bool error);

  Settings& settings_;
  // Each value as given to the dialog and as its control gave it back then:
  // a control still giving that back returns the given value untouched, so
  // OK does not rewrite (or re-encode) what the user left alone.
  QStringList given_;
  QStringList shown_;
  QString settings_path_;
  bool year_option_changed_ = false;
  bool remembered_year_check_ = false;
  QString remembered_year_;
  bool checking_exit_ = false;

  QLineEdit* tax1_name_ = nullptr;
  QLineEdit* tax1_rate_ = nullptr;
  QLineEdit* tax2_name_ = nullptr;
  QLineEdit* tax2_rate_ = nullptr;
  QLineEdit* starting_number_ = nullptr;
  QLabel* tax_captions_[4] = {};  // Tax1 column and summary, Tax2 column and summary
  OptionGrid* payment_grid_ = nullptr;
  OptionGrid* shipping_grid_ = nullptr;
  QLineEdit* payment_edit_ = nullptr;
  QLineEdit* shipping_edit_ = nullptr;
  QPushButton* payment_add_ = nullptr;
  QPushButton* shipping_add_ = nullptr;
  PictureBox* logo_ = nullptr;
};

}  // namespace brellum

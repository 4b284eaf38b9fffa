#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "app/settings/settings.h"

namespace brellum {

// The "Options" dialog: edits the 60 settings. Every editing control carries
// its settings key as object name. The dialog shows the values of `settings`
// when created; OK collects the controls back into `settings` and writes them
// to the settings file (SetSettingsPath), Cancel keeps nothing.
class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOptions(Settings& settings, QWidget* parent = nullptr);
  ~TfrmOptions() override;

  void SetSettingsPath(const QString& path) { settings_path_ = path; }
  const QString& SettingsPath() const { return settings_path_; }

  // True after OK when the year filter was switched, or is on and its year changed.
  bool YearOptionChanged() const { return year_option_changed_; }

 private:
  Settings& settings_;
  QString settings_path_;
  bool year_option_changed_ = false;
};

}  // namespace brellum

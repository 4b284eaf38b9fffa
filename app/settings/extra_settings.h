#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include "app/settings/ini_file.h"

namespace brellum {

// Settings of the features added beside the Options dialog (backups, the
// overdue list, ...). They live in their own file, "brellum-extras.ini" in
// the data folder, section "Extras", so that the dialog's save of all 60
// settings can never erase them. Keys compare without regard to letter case.
// Save() replaces the file atomically.
class ExtraSettings {
 public:
  static QString FileName(const QString& data_dir);

  // Reads the file; a missing file is an empty one. False when it exists
  // but cannot be read (every value then reads as its default).
  bool Load(const QString& data_dir);
  // False with a sentence for the user when the file cannot be written.
  bool Save(QString* error) const;

  QString Value(QStringView key, const QString& fallback = {}) const;
  int IntValue(QStringView key, int fallback) const;
  // An ISO date (YYYY-MM-DD); invalid when missing or not a date.
  QDate DateValue(QStringView key) const;
  void SetValue(QStringView key, const QString& value);
  void SetDate(QStringView key, const QDate& date) { SetValue(key, date.toString(Qt::ISODate)); }

 private:
  QString path_;
  IniFile ini_;
};

// The process-wide instance, loaded by the main window.
ExtraSettings& AppExtraSettings();

}  // namespace brellum

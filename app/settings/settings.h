#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace brellum {

// The program's 60 settings: a fixed table of keys with their defaults, and the
// values held in memory for the whole run. Keys are the object names of the
// Options dialog's controls and are compared without regard to letter case.
// The values live in one INI file, section "ALL", one key per line; Load()
// repairs a file that lacks keys by writing only the missing keys' defaults,
// and Save() replaces the file atomically so a crash never leaves half of it.
class Settings {
 public:
  static constexpr int kCount = 60;

  static const QStringList& Keys();                  // table order
  static QString DefaultValue(int index);            // "" outside 0..kCount-1
  static int IndexOf(QStringView key);               // case-insensitive, -1 when unknown
  static QString FileName(const QString& data_dir);  // the settings file in the data folder

  Settings();  // every value at its default

  QString Value(QStringView key) const;  // "" for an unknown key
  QString Value(int index) const;
  void SetValue(QStringView key, const QString& value);  // ignores an unknown key
  void SetValue(int index, const QString& value);
  void ResetToDefaults();

  // Reads every value from the file, creating the file with all defaults when
  // it does not exist and adding the defaults of missing keys. Returns false
  // when the file could not be read or repaired (the values read so far, and
  // defaults for the rest, are kept in memory).
  bool Load(const QString& ini_path);
  // Writes all 60 values; the old file stays intact when writing fails.
  bool Save(const QString& ini_path) const;

 private:
  QStringList values_;
};

// The process-wide instance that every window reads its settings from.
Settings& AppSettings();

}  // namespace brellum

#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/settings/ini_file.h"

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
  // defaults for the rest, are kept in memory). A stored logo that cannot be
  // one (far too large, say) is refused: the logo is empty, the file keeps
  // the value until the next save, and `refused` gets a sentence saying why.
  bool Load(const QString& ini_path, QStringList* refused = nullptr);
  // Writes all 60 values; the old file stays intact when writing fails.
  bool Save(const QString& ini_path) const;

  // The same on a document in memory: ReadFrom() adds missing keys to `ini`
  // and returns whether it did; ToDocument() is what Save() writes.
  bool ReadFrom(IniFile* ini, QStringList* refused = nullptr);
  IniFile ToDocument() const;

 private:
  QStringList values_;
  // Each value as read from the file. A value whose text is still the one
  // read is written back with the bytes it was read from, so that bytes that
  // are not UTF-8 (a file edited elsewhere) survive a save unchanged.
  std::array<std::optional<IniFile::Value>, kCount> read_;
};

// The process-wide instance that every window reads its settings from.
Settings& AppSettings();

}  // namespace brellum

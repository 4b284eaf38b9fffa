/*
 * Keeps the extra settings in an IniFile bound to the path that Load() fixes, reading and writing
 * every key in one section and writing to disk only when Save() is called. Load() must run first,
 * because until then the path is empty and Save() fails.
 */
#include "app/settings/extra_settings.h"

#include <QDir>
#include <QFileInfo>

namespace brellum {

namespace {
constexpr QStringView kSection = u"Extras";
}

QString ExtraSettings::FileName(const QString& data_dir) {
  return QDir(data_dir).filePath(QStringLiteral("brellum-extras.ini"));
}

bool ExtraSettings::Load(const QString& data_dir) {
  path_ = FileName(data_dir);
  ini_ = IniFile();
  // A missing file counts as loaded and leaves an empty document.
  if (!QFileInfo::exists(path_)) return true;
  if (ini_.Load(path_)) return true;
  ini_ = IniFile();
  return false;
}

bool ExtraSettings::Save(QString* error) const {
  // An empty path means Load() never ran, and that save fails with the same message.
  if (!path_.isEmpty() && ini_.Save(path_)) return true;
  if (error) *error = QStringLiteral("Cannot write the settings file \"%1\".").arg(QDir::toNativeSeparators(path_));
  return false;
}

QString ExtraSettings::Value(QStringView key, const QString& fallback) const {
  const auto value = ini_.ReadString(kSection, key);
  return value ? *value : fallback;
}

int ExtraSettings::IntValue(QStringView key, int fallback) const {
  bool ok = false;
  // A missing key gives an empty string, which toInt rejects, so "7" gives 7 while a missing key
  // or "x" gives the fallback.
  const int value = Value(key).toInt(&ok);
  return ok ? value : fallback;
}

QDate ExtraSettings::DateValue(QStringView key) const { return QDate::fromString(Value(key), Qt::ISODate); }

void ExtraSettings::SetValue(QStringView key, const QString& value) { ini_.WriteString(kSection, key, value); }

ExtraSettings& AppExtraSettings() {
  static ExtraSettings settings;
  return settings;
}

}  // namespace brellum

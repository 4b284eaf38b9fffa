#include "app/command_options.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "app/settings/ini_file.h"

namespace brellum {

Settings ReadSettingsAsIs(const QString& data_dir) {
  Settings settings;
  const QString path = Settings::FileName(data_dir);
  if (!QFileInfo::exists(path)) return settings;
  IniFile ini;
  if (!ini.Load(path)) throw CommandFailure{QString("The settings file \"%1\" cannot be read.").arg(path)};
  settings.ReadFrom(&ini);
  return settings;
}

QDate ReadDateOption(const QCommandLineParser& parser, const QString& name) {
  if (!parser.isSet(name)) return {};
  const QString text = parser.value(name);
  const QDate date = QDate::fromString(text, Qt::ISODate);
  if (!date.isValid() || text.size() != 10) {
    throw CommandFailure{QString("--%1 takes a date as YYYY-MM-DD, not \"%2\".").arg(name, text)};
  }
  return date;
}

}  // namespace brellum

/*
 * Helpers shared by the windowless commands. They read settings without repairing them, parse
 * arguments so every error becomes a thrown CommandFailure, choose the data folder and read date
 * options. HasOption spots a command before any parser is set up. RunCommand turns a thrown
 * failure into one line on `err` and status 1.
 */
#include "app/command_options.h"

#include <exception>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include "app/data_folder.h"
#include "app/settings/ini_file.h"

namespace brellum {

Settings ReadSettingsAsIs(const QString& data_dir) {
  Settings settings;
  const QString path = Settings::FileName(data_dir);
  // A missing file gives the defaults; only a file that exists but cannot be read is a failure.
  if (!QFileInfo::exists(path)) return settings;
  IniFile ini;
  if (!ini.Load(path)) throw CommandFailure{QString("The settings file \"%1\" cannot be read.").arg(path)};
  settings.ReadFrom(&ini);
  return settings;
}

void ParseCommandArguments(QCommandLineParser& parser, const QStringList& arguments) {
  // `parse` is used rather than `process`, which prints and exits by itself, so errors go through
  // CommandFailure like all others.
  if (!parser.parse(arguments)) throw CommandFailure{parser.errorText()};
  if (!parser.positionalArguments().isEmpty()) {
    throw CommandFailure{QString("Unexpected argument \"%1\".").arg(parser.positionalArguments().first())};
  }
}

QString CommandDataFolder(const QCommandLineParser& parser) {
  // When --data-dir is absent, `option_dir` is empty and ChooseDataFolder decides from the other
  // two locations.
  return ChooseDataFolder({
      .option_dir = parser.value("data-dir"),
      .program_dir = QCoreApplication::applicationDirPath(),
      .user_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
  });
}

QDate ReadDateOption(const QCommandLineParser& parser, const QString& name) {
  if (!parser.isSet(name)) return {};
  const QString text = parser.value(name);
  const QDate date = QDate::fromString(text, Qt::ISODate);
  // Beside a valid date, exactly ten characters are required, so only the YYYY-MM-DD shape passes.
  if (!date.isValid() || text.size() != 10) {
    throw CommandFailure{QString("--%1 takes a date as YYYY-MM-DD, not \"%2\".").arg(name, text)};
  }
  return date;
}

bool HasOption(const QStringList& arguments, QStringView name) {
  // Index 0 is the program name and is skipped.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QStringView a = arguments[i];
    if (a == u"--") break;
    if (a.startsWith(u"--")) {
      a = a.mid(2);
    } else if (a.startsWith(u'-')) {
      a = a.mid(1);
    } else {
      continue;
    }
    // The '=' test keeps longer names out: for "pdf", "--pdf=x" matches but "--pdfx" does not.
    if (a == name || (a.startsWith(name) && a.mid(name.size()).startsWith(u'='))) return true;
  }
  return false;
}

int RunCommand(QTextStream& err, const std::function<int()>& command) {
  try {
    return command();
  } catch (const CommandFailure& failure) {
    // `simplified` folds newlines and runs of spaces into single spaces, so every failure stays
    // one line.
    err << failure.message.simplified() << '\n';
  } catch (const std::exception& e) {
    err << QString::fromUtf8(e.what()).simplified() << '\n';
  }
  err.flush();
  return 1;
}

}  // namespace brellum

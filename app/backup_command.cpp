/*
 * Runs the windowless backup command. It parses the options, reads the extra settings of the data
 * folder, takes the backup through BackupFolder and prints the new folder. Every failure is thrown
 * as a CommandFailure and turned into one line and status 1 by RunCommand.
 */
#include "app/backup_command.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include "app/command_options.h"
#include "app/data/backup.h"
#include "app/settings/extra_settings.h"

namespace brellum {
namespace {

using Failure = CommandFailure;

int Run(const QStringList& arguments, QTextStream& out, const QDateTime& now) {
  QCommandLineParser parser;
  // Single-dash words parse as long options, so -backup works like --backup, matching what
  // HasOption detects.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({
      {"data-dir", "The data folder.", "folder"},
      {"backup", "Back up the data folder."},
      {"to", "The folder the backups go to.", "folder"},
  });
  ParseCommandArguments(parser, arguments);
  const QString data_dir = CommandDataFolder(parser);
  ExtraSettings settings;
  // A failed load stops here, before any copying, because the backup folder and the number kept
  // come from these settings.
  if (!settings.Load(data_dir)) {
    throw Failure{QString("The settings file \"%1\" cannot be read.").arg(ExtraSettings::FileName(data_dir))};
  }
  const BackupFolder folder =
      parser.isSet("to") ? BackupFolder(data_dir, parser.value("to")) : BackupFolder::FromSettings(data_dir, settings);
  QString error;
  const QString made = folder.Take(now, BackupFolder::KeptFromSettings(settings), &error);
  if (made.isEmpty()) throw Failure{error};
  out << QDir::toNativeSeparators(made) << '\n';
  out.flush();
  // A non-empty error beside a made backup means only an old backup could not be removed: the path
  // is printed first, then the command still exits with 1.
  if (!error.isEmpty()) throw Failure{error};
  return 0;
}

}  // namespace

bool IsBackupCommand(const QStringList& arguments) { return HasOption(arguments, u"backup"); }

int RunBackupCommand(const QStringList& arguments, QTextStream& out, QTextStream& err, const QDateTime& now) {
  return RunCommand(err, [&] { return Run(arguments, out, now); });
}

}  // namespace brellum

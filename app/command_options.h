#pragma once

#include <functional>

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/settings/settings.h"

class QCommandLineParser;
class QTextStream;

namespace brellum {

// What the commands that run without a window share. They stop at the first
// fault by throwing a CommandFailure with the one line to print.
struct CommandFailure {
  QString message;
};

// The settings as the program would read them, without repairing the file:
// defaults when there is none.
Settings ReadSettingsAsIs(const QString& data_dir);

// Parses a command's arguments: an unknown option or an argument that is no
// option fails with its one line.
void ParseCommandArguments(QCommandLineParser& parser, const QStringList& arguments);
// The data folder of --data-dir, or where the program keeps its data.
QString CommandDataFolder(const QCommandLineParser& parser);

// The date of option --`name` given as YYYY-MM-DD; invalid when not given.
QDate ReadDateOption(const QCommandLineParser& parser, const QString& name);

// Whether the arguments (before a "--") name the option: "pdf" stands for
// --pdf, -pdf, --pdf=... and -pdf=....
bool HasOption(const QStringList& arguments, QStringView name);

// Runs a command and gives its exit status: a CommandFailure or an engine
// error becomes its one line on `err` and the status 1.
int RunCommand(QTextStream& err, const std::function<int()>& command);

}  // namespace brellum

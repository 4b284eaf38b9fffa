#pragma once

#include <QDate>
#include <QString>

#include "app/settings/settings.h"

class QCommandLineParser;

namespace brellum {

// What the commands that run without a window share. They stop at the first
// fault by throwing a CommandFailure with the one line to print.
struct CommandFailure {
  QString message;
};

// The settings as the program would read them, without repairing the file:
// defaults when there is none.
Settings ReadSettingsAsIs(const QString& data_dir);

// The date of option --`name` given as YYYY-MM-DD; invalid when not given.
QDate ReadDateOption(const QCommandLineParser& parser, const QString& name);

}  // namespace brellum

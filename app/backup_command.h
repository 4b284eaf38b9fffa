#pragma once

#include <QDateTime>
#include <QStringList>

class QTextStream;

namespace brellum {

// The program's command that backs up the data folder without a window:
//   brellum [--data-dir DIR] --backup [--to FOLDER]
// It takes the same backup as the program (the database as of its last
// commit, the settings files, checked by the engine), into FOLDER or the
// backup folder of the settings, and keeps the number of backups the
// settings say. A running program on the same data folder is no obstacle.

// Whether the command line asks for it.
bool IsBackupCommand(const QStringList& arguments);

// Runs the command in `arguments` (the program name first); prints the
// backup's folder on `out`. Returns 0, or 1 after one line on `err` (also
// when the backup was made but an old one could not be removed).
int RunBackupCommand(const QStringList& arguments, QTextStream& out, QTextStream& err,
                     const QDateTime& now = QDateTime::currentDateTime());

}  // namespace brellum

#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QTextStream;

namespace brellum {

// The period report without a window:
//   brellum [--data-dir DIR] --report --from YYYY-MM-DD --to YYYY-MM-DD
//           [--by month|quarter|customer|type] --csv OUT.csv
// It counts the document types that bill, groups by month unless told
// otherwise, and writes the CSV file whole or not at all. It only reads the
// database and the settings file and needs no display.

// Whether the command line asks for it.
bool IsReportCommand(const QStringList& arguments);

// Runs the command in `arguments` (the program name first). Returns the exit
// status: 0, or 1 after one line on `err` saying what went wrong.
int RunReportCommand(const QStringList& arguments, QTextStream& err, const QDate& today = QDate::currentDate());

}  // namespace brellum

#pragma once

#include <QDate>
#include <QStringList>

class QTextStream;

namespace brellum {

// The overdue list for reminder scripts, without a window:
//   brellum [--data-dir DIR] --overdue [--csv]
// One row per overdue invoice, the longest overdue first: number, customer,
// invoice date, due date, days overdue, total, paid, owed. Dates read
// YYYY-MM-DD and amounts have a point and two decimals, whatever the
// locale. Plain: a table aligned in columns; --csv: CSV with a header row.
// It only reads the database and the settings file.

// Whether the command line asks for it.
bool IsOverdueCommand(const QStringList& arguments);

// Runs it; returns 0, or 1 after one line on `err` saying what went wrong.
int RunOverdueCommand(const QStringList& arguments, QTextStream& out, QTextStream& err,
                      const QDate& today = QDate::currentDate());

}  // namespace brellum

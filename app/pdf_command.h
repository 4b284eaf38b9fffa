#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QTextStream;

namespace brellum {

// The program's commands that turn invoices into PDF files without a window:
//   brellum [--data-dir DIR] --pdf OUT.pdf --invoice NUMBER
//   brellum [--data-dir DIR] --pdf-all FOLDER [--from YYYY-MM-DD] [--to YYYY-MM-DD]
// They read the database and the settings file (a running program on the
// same data folder is no obstacle), record each invoice written as issued,
// need no display, and leave no file half written.

// Whether the command line asks for one of them.
bool IsPdfCommand(const QStringList& arguments);

// Runs the command in `arguments` (the program name first). --pdf-all prints
// one line per file written on `out`. Returns the exit status: 0, or 1 after
// one line on `err` saying what went wrong.
int RunPdfCommand(const QStringList& arguments, QTextStream& out, QTextStream& err,
                  const QDate& today = QDate::currentDate());

}  // namespace brellum

/*
 * Handles the command-line overdue request. It reads the settings and the invoice database from
 * the data folder, asks OverdueInvoices for the list as of the given day, and writes one row per
 * invoice under a header, either as CSV or as a padded plain table. Errors inside Run are thrown
 * as CommandFailure; RunOverdueCommand passes Run to RunCommand in a lambda, so those throws
 * propagate into RunCommand.
 */
#include "app/overdue_command.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QTextStream>

#include "app/command_options.h"
#include "app/data/csv_writer.h"
#include "app/data/invoice_reader.h"
#include "app/invoicing/invoice_status.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

using Failure = CommandFailure;

const QStringList kHeader = {"Number",       "Customer", "Invoice date", "Due date",
                             "Days overdue", "Total",    "Paid",         "Owed"};
// The columns that hold numbers, aligned right in the plain table.
constexpr bool kRightAligned[] = {false, false, false, false, true, true, true, true};

QStringList Row(const OverdueInvoice& o) {
  return {o.invoice.number.trimmed(),
          o.invoice.bill_to.trimmed(),
          o.invoice.date.toString(Qt::ISODate),
          o.due.toString(Qt::ISODate),
          QString::number(o.days_overdue),
          CsvWriter::Amount(o.status.total),
          CsvWriter::Amount(o.status.paid),
          CsvWriter::Amount(o.status.owed)};
}

// Each column's width is the longest cell in that column over all rows, header included, so no row
// may have more cells than kHeader. Columns are separated by two spaces, and since the last column
// is right-aligned, all lines of one table end at the same width.
void WritePlain(const std::vector<QStringList>& rows, QTextStream& out) {
  std::vector<qsizetype> widths(size_t(kHeader.size()), 0);
  for (const QStringList& row : rows) {
    for (qsizetype c = 0; c < row.size(); ++c) widths[size_t(c)] = std::max(widths[size_t(c)], row[c].size());
  }
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype c = 0; c < row.size(); ++c) {
      const int width = int(widths[size_t(c)]);
      if (c > 0) line += "  ";
      line += kRightAligned[c] ? row[c].rightJustified(width) : row[c].leftJustified(width);
    }
    out << line.trimmed() << '\n';
  }
}

int Run(const QStringList& arguments, QTextStream& out, const QDate& today) {
  QCommandLineParser parser;
  // In this mode a single-dash word such as -overdue is read as the long option, not as a cluster
  // of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({
      {"data-dir", "The data folder.", "folder"},
      {"overdue", "List the overdue invoices."},
      {"csv", "As CSV."},
  });
  ParseCommandArguments(parser, arguments);
  const QString data_dir = CommandDataFolder(parser);
  const Settings settings = ReadSettingsAsIs(data_dir);
  InvoiceReader reader;
  QString error;
  if (!reader.Open(data_dir, &error)) throw Failure{error};
  InvoiceFactsReader facts = reader.Facts();
  const std::vector<OverdueInvoice> overdue = OverdueInvoices(facts, settings, today);

  // The header goes in as the first row, so it counts toward the plain widths and becomes the
  // CSV's first line.
  std::vector<QStringList> rows = {kHeader};
  for (const OverdueInvoice& o : overdue) rows.push_back(Row(o));
  if (parser.isSet("csv")) {
    CsvWriter csv;
    for (const QStringList& row : rows) csv.AddRow(row);
    out << QString::fromUtf8(csv.Bytes());
  } else {
    WritePlain(rows, out);
  }
  out.flush();
  return 0;
}

}  // namespace

bool IsOverdueCommand(const QStringList& arguments) { return HasOption(arguments, u"overdue"); }

int RunOverdueCommand(const QStringList& arguments, QTextStream& out, QTextStream& err, const QDate& today) {
  return RunCommand(err, [&] { return Run(arguments, out, today); });
}

}  // namespace brellum

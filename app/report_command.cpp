/*
 * Carries out the command-line period report: it parses and checks the options, reads the settings
 * and the invoices of the data folder, computes the report for the span and writes it as CSV.
 * Every problem is thrown as a CommandFailure from Run, which RunReportCommand hands to
 * RunCommand. The tests see each such failure as exit status 1 with its message as the single
 * error line.
 */
#include "app/report_command.h"

#include <QCommandLineParser>
#include <QSaveFile>
#include <QTextStream>

#include "app/command_options.h"
#include "app/data/invoice_reader.h"
#include "app/invoicing/period_report.h"

namespace brellum {
namespace {

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed open, a short
// write or a failed commit leaves neither a partial CSV nor the temporary file behind.
void WriteWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw CommandFailure{QString("The file \"%1\" cannot be written: %2").arg(path, file.errorString())};
  }
}

int Run(const QStringList& arguments, const QDate& today) {
  QCommandLineParser parser;
  // Lets single-dash words such as -report be read as long options rather than as a group of
  // one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({
      {"data-dir", "The data folder.", "folder"},
      {"report", "Write the period report."},
      {"from", "The first day of the period.", "YYYY-MM-DD"},
      {"to", "The last day of the period.", "YYYY-MM-DD"},
      {"by", "Group by month, quarter, customer or type.", "grouping"},
      {"csv", "The CSV file to write.", "file"},
  });
  ParseCommandArguments(parser, arguments);
  // All options are checked before the data folder is opened, so a bad command line fails without
  // touching the database.
  if (!parser.isSet("from") || !parser.isSet("to")) throw CommandFailure{"--report needs --from and --to."};
  if (!parser.isSet("csv")) throw CommandFailure{"--report needs --csv FILE."};
  ReportOptions options;
  options.span = {ReadDateOption(parser, "from"), ReadDateOption(parser, "to")};
  // A span of a single day, with first equal to last, passes this check.
  if (options.span.last < options.span.first) throw CommandFailure{"--to is before --from."};
  if (parser.isSet("by")) {
    const std::optional<Grouping> grouping = ReadGrouping(parser.value("by"));
    if (!grouping) {
      throw CommandFailure{QString("--by takes month, quarter, customer or type, not \"%1\".").arg(parser.value("by"))};
    }
    options.grouping = *grouping;
  }

  const QString data_dir = CommandDataFolder(parser);
  const Settings settings = ReadSettingsAsIs(data_dir);
  options.types = BillingTypes(settings);
  InvoiceReader reader;
  QString error;
  if (!reader.Open(data_dir, &error)) throw CommandFailure{error};
  const PeriodReport report =
      ComputePeriodReport(reader.Facts().Dated(options.span.first, options.span.last), options, settings, today);
  WriteWhole(parser.value("csv"), ReportCsv(report));
  return 0;
}

}  // namespace

bool IsReportCommand(const QStringList& arguments) { return HasOption(arguments, u"report"); }

int RunReportCommand(const QStringList& arguments, QTextStream& err, const QDate& today) {
  return RunCommand(err, [&] { return Run(arguments, today); });
}

}  // namespace brellum

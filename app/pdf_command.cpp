/*
 * Runs the headless PDF commands. Run parses the options and checks that they fit together, then
 * opens the invoice reader and the business database on the same data folder. It passes each
 * chosen invoice to WriteInvoice, which lays the invoice out with its lines and printable payments
 * and adds a correction line when IssueStore names a corrected invoice. WriteInvoice then writes
 * the PDF and only after that marks the invoice issued on `today`. --pdf writes the first invoice
 * with the given printed number, and --pdf-all writes every invoice that passes the optional date
 * bounds, each under its own file name.
 */
#include "app/pdf_command.h"

#include <set>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "app/data/business_database.h"
#include "app/command_options.h"
#include "app/data/invoice_reader.h"
#include "app/data/issue_store.h"
#include "app/invoicing/invoice_status.h"
#include "app/printing/invoice_layout.h"
#include "app/printing/report_painter.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

using Failure = CommandFailure;

// Writes the PDF, then records the invoice as issued.
void WriteInvoice(InvoiceReader& reader, IssueStore& issues, const InvoiceRecord& invoice, const Settings& settings,
                  const QDate& today, const QString& path) {
  InvoiceFactsReader facts = reader.Facts();
  // PaymentsToPrint gets `today` as well as the invoice id, so the payment summary is worked out
  // for the same day as the overdue check in the layout.
  InvoiceReport report = LayOutInvoice(invoice, reader.Lines(invoice.id), settings, today,
                                       PaymentsToPrint(facts, invoice.id, settings, today));
  // Only when IssueStore reports an invoice that this one corrects does every page get a line
  // naming that invoice's number and date.
  if (const std::optional<InvoiceRecord> corrected = issues.CorrectedBy(invoice.id)) {
    AddCorrectionLine(report, *corrected);
  }
  QString error;
  // Marking comes after the write, so a PDF that fails to be written leaves the invoice unissued.
  if (!WriteReportPdf(report, path, &error)) throw Failure{error};
  if (!issues.MarkIssued(invoice, today, &error)) throw Failure{error};
}

int Run(const QStringList& arguments, QTextStream& out, const QDate& today) {
  QCommandLineParser parser;
  // With ParseAsLongOptions a single dash also introduces a long option, so -pdf works like --pdf.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions({
      {"data-dir", "The data folder.", "folder"},
      {"pdf", "Write one invoice as a PDF file.", "file"},
      {"invoice", "The printed number of the invoice for --pdf.", "number"},
      {"pdf-all", "Write every invoice as a PDF file into a folder.", "folder"},
      {"from", "--pdf-all: only invoices dated on or after this day.", "YYYY-MM-DD"},
      {"to", "--pdf-all: only invoices dated on or before this day.", "YYYY-MM-DD"},
  });
  ParseCommandArguments(parser, arguments);
  const bool one = parser.isSet("pdf");
  const bool all = parser.isSet("pdf-all");
  // one == all covers both cases: neither mode given, or both given together.
  if (one == all) throw Failure{"Give either --pdf FILE --invoice NUMBER or --pdf-all FOLDER."};
  if (one && !parser.isSet("invoice")) throw Failure{"--pdf needs --invoice NUMBER."};
  if (one && (parser.isSet("from") || parser.isSet("to"))) throw Failure{"--from and --to go with --pdf-all."};
  if (all && parser.isSet("invoice")) throw Failure{"--invoice goes with --pdf."};
  const QDate from = ReadDateOption(parser, "from");
  const QDate to = ReadDateOption(parser, "to");

  const QString data_dir = CommandDataFolder(parser);
  const Settings settings = ReadSettingsAsIs(data_dir);
  InvoiceReader reader;
  QString error;
  if (!reader.Open(data_dir, &error)) throw Failure{error};
  // Written to as well: what goes out is recorded as issued.
  BusinessDatabase database;
  if (!database.Open(data_dir, &error)) throw Failure{error};
  IssueStore issues(database);

  if (one) {
    // Surrounding blanks are ignored, so " 1002 " finds 1002.
    const QString number = parser.value("invoice").trimmed();
    const std::vector<InvoiceRecord> found = reader.InvoicesNumbered(number);
    if (found.empty()) throw Failure{QString("No invoice has the number \"%1\".").arg(number)};
    // Several invoices may share a printed number, and only the first one found is written.
    WriteInvoice(reader, issues, found.front(), settings, today, parser.value("pdf"));
    return 0;
  }

  const QString folder = parser.value("pdf-all");
  // mkpath also succeeds when the folder already exists. It fails when, for example, a plain file
  // sits on the path.
  if (!QDir().mkpath(folder)) throw Failure{QString("The folder \"%1\" cannot be made.").arg(folder)};
  std::set<QString> used;
  for (const InvoiceRecord& invoice : reader.AllInvoices()) {
    // When any bound is set, an invoice without a valid date is skipped rather than compared.
    if ((from.isValid() || to.isValid()) && !invoice.date.isValid()) continue;
    // Both bounds are inclusive: --from 2024-03-01 --to 2024-03-31 keeps invoices dated 1 March
    // and 31 March.
    if (from.isValid() && invoice.date < from) continue;
    if (to.isValid() && invoice.date > to) continue;
    // Two invoices with one type and number get a file each.
    const QString name = PdfFileName(invoice);
    QString base = QFileInfo(name).completeBaseName();
    QString file = name;
    // Names are compared lower-cased, so a second "invoice 1000.pdf" after "Invoice 1000.pdf"
    // becomes "invoice 1000 (2).pdf", and a third becomes (3). Files already on disk from earlier
    // runs are not checked and get overwritten.
    for (int n = 2; used.count(file.toLower()); ++n) file = QString("%1 (%2).pdf").arg(base).arg(n);
    used.insert(file.toLower());
    const QString path = QDir(folder).filePath(file);
    WriteInvoice(reader, issues, invoice, settings, today, path);
    // Each path is printed and flushed as soon as its file exists, so the lines already printed
    // survive a later failure.
    out << QDir::toNativeSeparators(path) << '\n';
    out.flush();
  }
  return 0;
}

}  // namespace

bool IsPdfCommand(const QStringList& arguments) {
  // Only the presence of the mode options is checked here; Run checks values and combinations.
  return HasOption(arguments, u"pdf") || HasOption(arguments, u"pdf-all");
}

int RunPdfCommand(const QStringList& arguments, QTextStream& out, QTextStream& err, const QDate& today) {
  // Run reports every problem by throwing a CommandFailure, and RunCommand receives it together
  // with `err`.
  return RunCommand(err, [&] { return Run(arguments, out, today); });
}

}  // namespace brellum

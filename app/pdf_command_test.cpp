/*
 * Tests RunPdfCommand and the built program against one shared data folder, which initTestCase
 * fills with three invoices. The resulting PDFs are read back as text through pdftotext. Run fixes
 * today at 1 June 2024 so that due dates and overdue notices stay stable, while RunOn lets a test
 * choose another day. The slots run in order and change the shared folder as they go:
 * paymentsArePrinted adds payments, and the last slot relies on earlier runs having issued all
 * three invoices on 1 June. Each failure row works in its own temporary folder, which must still
 * be empty afterwards.
 */
#include "app/pdf_command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "app/command_test_support.h"
#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "app/data/issue_store.h"
#include "app/data/payment_store.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

class PdfCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void oneInvoice();
  void failures_data();
  void failures();
  void allInvoicesInADateRange();
  void programWithoutDisplayWhileTheDatabaseIsOpen();
  void paymentsArePrinted();
  void writtenInvoicesAreIssuedAndCreditNotesNameTheirInvoice();

 private:
  struct Result {
    int status;
    QStringList out;
    QStringList err;
  };
  Result Run(const QStringList& args);
  Result RunOn(const QStringList& args, const QDate& today);
  QString PdfText(const QString& path);

  QTemporaryDir dir_;
  QString data_;
};

void PdfCommandTest::initTestCase() {
  // Every check reads PDF text, so without pdftotext the whole case is skipped rather than failed.
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
  data_ = dir_.filePath("data");
  QVERIFY(QDir().mkpath(data_));
  BusinessDatabase database;
  QString error;
  QVERIFY2(database.Open(data_, &error), qPrintable(error));
  InvoiceStore invoices(database);
  invoices.Load(false);
  LineStore lines(database);
  // Three invoices: 1000 on 1 March, 1001 on 15 March (a quote), 1002 on 2 April.
  const struct {
    const char* number;
    QDate date;
    const char* type;
    const char* price;
  } rows[] = {{"1000", QDate(2024, 3, 1), "Invoice", "10"},
              {"1001", QDate(2024, 3, 15), "Quote", "20"},
              {"1002", QDate(2024, 4, 2), "Invoice", "12.5"}};
  for (const auto& row : rows) {
    // Invoices are inserted in row order; later slots address them by the ids 1, 2 and 3, taking 3
    // to be invoice 1002 and 1 to be invoice 1000.
    invoices.New(QString(row.number).toLongLong(), row.date);
    invoices.SetText("BillTo", "Customer " + QString(row.number));
    invoices.SetText("InvoiceType", row.type);
    invoices.SetBool("AllowTerms", true);
    // Pay Later with 30 days makes 1002, dated 2 April, due on 2 May, so on 1 June it is overdue.
    invoices.SetText("TermType", "Pay Later");
    invoices.SetText("TermNetOrPaid", "30");
    // Every invoice ships for 2, so 1002 totals 12.50 + 2.00 = 14.50.
    invoices.SetAmount("ShippingValue", Money::Parse("2"));
    invoices.Post();
    lines.SetInvoice(invoices.CurrentId());
    lines.Load(false);
    // One line per invoice: quantity 1 at the row's price.
    lines.New(*Money::Parse("1"), *Money::Parse(row.price), Money(), Money());
    lines.SetText("Description", "Widget");
    lines.Post();
  }
}

void PdfCommandTest::cleanupTestCase() {
  // Releases the store held for the database file so that the temporary folder can go.
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_).filePath("Brellum.edb").toStdString());
}

PdfCommandTest::Result PdfCommandTest::Run(const QStringList& args) { return RunOn(args, QDate(2024, 6, 1)); }

PdfCommandTest::Result PdfCommandTest::RunOn(const QStringList& args, const QDate& today) {
  QString out_text, err_text;
  QTextStream out(&out_text), err(&err_text);
  // The program name goes first, as RunPdfCommand expects.
  const int status = RunPdfCommand(QStringList{"brellum"} + args, out, err, today);
  out.flush();
  err.flush();
  // SkipEmptyParts drops the empty piece after the final newline, so a single message gives
  // exactly one entry.
  return {status, out_text.split('\n', Qt::SkipEmptyParts), err_text.split('\n', Qt::SkipEmptyParts)};
}

QString PdfCommandTest::PdfText(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  // A timeout of -1 waits until pdftotext finishes, however long it takes.
  p.waitForFinished(-1);
  // simplified collapses the layout's runs of spaces, so checks can match "TOTAL $14.50" with
  // single spaces.
  return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

void PdfCommandTest::oneInvoice() {
  const QString pdf = dir_.filePath("one.pdf");
  const Result r = Run({"--data-dir", data_, "--pdf", pdf, "--invoice", "1002"});
  QCOMPARE(r.status, 0);
  QVERIFY(r.err.isEmpty());
  const QString text = PdfText(pdf);
  QVERIFY2(text.contains("Customer 1002"), qPrintable(text));
  QVERIFY(text.contains("SubTotal $12.50"));
  QVERIFY(text.contains("TOTAL $14.50"));  // 12.50 without taxes + 2.00 shipping
  QVERIFY(text.contains("Your payment is overdue!"));  // due 2 May, printed in June
  // IsPdfCommand accepts either spelling, "--pdf x" or "--pdf-all=x", and does not look at the
  // values.
  QVERIFY(IsPdfCommand({"brellum", "--pdf", "x"}));
  QVERIFY(IsPdfCommand({"brellum", "--pdf-all=x"}));
  QVERIFY(!IsPdfCommand({"brellum", "--data-dir", "x"}));
}

void PdfCommandTest::failures_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  const QString out = "out.pdf";
  QTest::newRow("unknown number") << QStringList{"--pdf", out, "--invoice", "4711"}
                                  << "No invoice has the number \"4711\".";
  QTest::newRow("no number") << QStringList{"--pdf", out} << "--pdf needs --invoice NUMBER.";
  QTest::newRow("both") << QStringList{"--pdf", out, "--invoice", "1000", "--pdf-all", "x"}
                        << "Give either --pdf FILE --invoice NUMBER or --pdf-all FOLDER.";
  QTest::newRow("bad date") << QStringList{"--pdf-all", "x", "--from", "1.3.2024"}
                            << "--from takes a date as YYYY-MM-DD, not \"1.3.2024\".";
  QTest::newRow("unknown option") << QStringList{"--pdf", out, "--invoice", "1000", "--colour"}
                                  << "Unknown option 'colour'.";
  // Rows with an empty message check only that exactly one error line appears, whatever its text.
  QTest::newRow("unwritable file") << QStringList{"--pdf", "no/such/folder/out.pdf", "--invoice", "1000"} << "";
  QTest::newRow("no database") << QStringList{"--pdf", out, "--invoice", "1000", "--data-dir", "EMPTY"} << "";
}

void PdfCommandTest::failures() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QTemporaryDir work;
  for (QString& a : args) {
    // Output files and the --pdf-all folder "x" go inside the row's own folder, so the emptiness
    // check below sees anything left over. EMPTY becomes a data folder that is never created.
    if (a.endsWith(".pdf") || a == "x") a = work.filePath(a);
    if (a == "EMPTY") a = work.filePath("empty");
  }
  // Rows that name no data folder use the shared one.
  if (!args.contains("--data-dir")) args += {"--data-dir", data_};
  const Result r = Run(args);
  QCOMPARE(r.status, 1);
  QCOMPARE(r.err.size(), 1);
  if (!message.isEmpty()) QCOMPARE(r.err[0], message);
  // Nothing is left behind, not even a temporary file.
  QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void PdfCommandTest::allInvoicesInADateRange() {
  const QString folder = dir_.filePath("all");
  Result r = Run({"--data-dir", data_, "--pdf-all", folder, "--from", "2024-03-01", "--to", "2024-03-31"});
  QCOMPARE(r.status, 0);
  // 1001 (15 March) is in range and 1002 (2 April) is not. Files are named by type and number.
  QCOMPARE(r.out, (QStringList{QDir(folder).filePath("Invoice 1000.pdf"), QDir(folder).filePath("Quote 1001.pdf")}));
  for (const QString& path : r.out) QVERIFY(QFile::exists(path));
  // Although 1001 has the same Pay Later terms, its type is a quote and it carries no notice.
  QVERIFY(!PdfText(r.out[1]).contains("overdue"));  // a quote never is
  // Without bounds all three invoices are written into the same folder again, overwriting the
  // earlier files rather than getting "(2)" names.
  r = Run({"--data-dir", data_, "--pdf-all", folder});
  QCOMPARE(r.status, 0);
  QCOMPARE(r.out.size(), 3);
  // A folder that cannot be made.
  QFile file(dir_.filePath("plainfile"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  // No folder can be made below a plain file, so the run fails with one error line.
  r = Run({"--data-dir", data_, "--pdf-all", dir_.filePath("plainfile/sub")});
  QCOMPARE(r.status, 1);
  QCOMPARE(r.err.size(), 1);
}

void PdfCommandTest::programWithoutDisplayWhileTheDatabaseIsOpen() {
  // The program, as a user's shell starts it: no display at all, and a
  // copy with a window holding the same data folder.
  BusinessDatabase running;
  QString error;
  // The database stays open in this test process while the child process works on the same folder.
  QVERIFY2(running.Open(data_, &error), qPrintable(error));
  QProcess program;
  program.setProcessEnvironment(brellum::testing::EnvironmentWithoutDisplay());
  const QString pdf = dir_.filePath("program.pdf");
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_, "--pdf", pdf, "--invoice", "1000"});
  // Each program run gets at most 60 seconds.
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 0);
  QVERIFY(PdfText(pdf).contains("Customer 1000"));
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_, "--pdf", dir_.filePath("none.pdf"), "--invoice", "99"});
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 1);
  QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString("No invoice has the number \"99\".\n"));
  // An unknown number fails before any file is written.
  QVERIFY(!QFile::exists(dir_.filePath("none.pdf")));
}

void PdfCommandTest::paymentsArePrinted() {
  {
    BusinessDatabase database;
    QString error;
    QVERIFY2(database.Open(data_, &error), qPrintable(error));
    // 1002 comes to 14.50: part-paid it stays overdue; 1000 (12.00) is paid.
    PaymentStore payments(database);
    // 4 paid against 1002's 14.50 leaves 10.50 due, and 12 settles 1000's 10 + 2 shipping.
    for (const auto& [id, amount] : {std::pair{int64_t(3), "4"}, {int64_t(1), "12"}}) {
      QVERIFY2(payments.Add({0, id, QDate(2024, 5, 30), Money::Parse(amount), "Cash", ""}, nullptr, &error),
               qPrintable(error));
    }
  }
  const QString part = dir_.filePath("part.pdf");
  // The payments are in place before this run, because the database block above has already
  // closed.
  QCOMPARE(Run({"--data-dir", data_, "--pdf", part, "--invoice", "1002"}).status, 0);
  QString text = PdfText(part);
  QVERIFY2(text.contains("Payments received $4.00"), qPrintable(text));
  QVERIFY(text.contains("Balance due $10.50"));
  QVERIFY(text.contains("Your payment is overdue!"));
  const QString paid = dir_.filePath("paid.pdf");
  QCOMPARE(Run({"--data-dir", data_, "--pdf", paid, "--invoice", "1000"}).status, 0);
  text = PdfText(paid);
  QVERIFY2(text.contains("Balance due $0.00"), qPrintable(text));
  // 1000 was due on 31 March and is printed in June, yet it is fully paid, so no overdue notice
  // appears.
  QVERIFY(!text.contains("overdue"));
}

void PdfCommandTest::writtenInvoicesAreIssuedAndCreditNotesNameTheirInvoice() {
  // The earlier tests wrote every invoice on 1 June 2024; a later run keeps
  // that day.
  const QString pdf = dir_.filePath("again.pdf");
  QCOMPARE(RunOn({"--data-dir", data_, "--pdf", pdf, "--invoice", "1002"}, QDate(2024, 7, 1)).status, 0);
  int64_t credit_id = 0;
  {
    BusinessDatabase database;
    QString error;
    QVERIFY2(database.Open(data_, &error), qPrintable(error));
    IssueStore issues(database);
    InvoiceStore invoices(database);
    invoices.Load(false);
    // Ids 1 to 3 were all written by earlier slots, so each kept 1 June as its issue date.
    for (int64_t id = 1; id <= 3; ++id) QCOMPARE(issues.IssuedOn(id), QDate(2024, 6, 1));
    QVERIFY(invoices.Locate(3));
    const InvoiceRecord invoice = invoices.CurrentRecord();
    LineStore lines(database);
    lines.SetInvoice(invoice.id);
    lines.Load(false);
    // Credits one unit of 1002's first line. The note takes the next printed number, which the run
    // below expects to be 1003.
    QVERIFY(issues.MakeCreditNote(invoice, {{lines.Records().front(), Money::FromInt(1)}},
                                  invoices.NextPrintedNumber(1), "Credit Memo", QDate(2024, 7, 2), &credit_id, &error));
    QCOMPARE(issues.IssuedOn(credit_id), std::nullopt);
  }
  // Released as in cleanupTestCase, before the command runs on the folder.
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_).filePath("Brellum.edb").toStdString());
  const QString note = dir_.filePath("note.pdf");
  QCOMPARE(RunOn({"--data-dir", data_, "--pdf", note, "--invoice", "1003"}, QDate(2024, 7, 3)).status, 0);
  const QString text = PdfText(note);
  QVERIFY2(text.contains("Corrects invoice No. 1002") && text.contains("of 02-Apr-2024"), qPrintable(text));
  // The single credited unit of 12.50 prints as a negative total.
  QVERIFY(text.contains("TOTAL $-12.50"));
  // again.pdf is 1002 itself, not a credit note, so it names no corrected invoice.
  QVERIFY(!PdfText(pdf).contains("Corrects"));  // only a credit note names one
  BusinessDatabase database;
  QString error;
  QVERIFY2(database.Open(data_, &error), qPrintable(error));
  // Printing the note on 3 July is what issued it, on that day.
  QCOMPARE(IssueStore(database).IssuedOn(credit_id), QDate(2024, 7, 3));
}

QTEST_MAIN(PdfCommandTest)
#include "pdf_command_test.moc"

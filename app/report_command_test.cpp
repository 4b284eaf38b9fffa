/*
 * Runs the report command in process against a small database that initTestCase builds once, and
 * once more as a separate program with no display. The tests compare the CSV text exactly. They
 * check that each bad command line ends with status 1, one error line and nothing left in the work
 * folder, and that a data file with no Payments table still gives a report. Run puts the program
 * name first and passes a fixed today, so the results do not depend on the clock.
 */
#include "app/report_command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "app/command_test_support.h"
#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "app/data/payment_store.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

class ReportCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void quarterByMonth();
  void failures_data();
  void failures();
  void programWithoutDisplay();
  void fileOfAnOlderVersionWithoutPayments();

 private:
  // The exit status, and the error stream split into its non-empty lines.
  struct Result {
    int status;
    QStringList err;
  };
  Result Run(const QStringList& args);
  static QString Read(const QString& path);

  QTemporaryDir dir_;
  QString data_;
};

// GST 7 %, PST 7.5 % (the defaults):
//   1004 Invoice   1 Jan (first day)   100 without tax, nothing paid
//   1002 Credit    1 Mar               10 + 0.70 + 0.75 = 11.45, counted negative
//   1001 Quote    15 Mar               does not count
//   1000 Invoice  31 Mar (last day)    2 × 10 + 1.40 + 1.50 + 5 shipping = 27.90, 10 paid
//   1003 Invoice   1 Apr               after the period
void ReportCommandTest::initTestCase() {
  data_ = dir_.filePath("data");
  QVERIFY(QDir().mkpath(data_));
  BusinessDatabase database;
  QString error;
  QVERIFY2(database.Open(data_, &error), qPrintable(error));
  InvoiceStore invoices(database);
  invoices.Load(false);
  LineStore lines(database);
  PaymentStore payments(database);
  // One invoice per row, with a null paid meaning no payment is recorded. The tax column is the
  // first rate on the single line; the second rate is 7.5 only when the first is non-zero, which
  // keeps 1004 free of tax.
  const struct {
    int64_t number;
    QDate date;
    const char* type;
    const char* term;
    const char* quantity;
    const char* price;
    const char* tax;
    const char* shipping;
    const char* paid;
  } rows[] = {{1000, QDate(2026, 3, 31), "Invoice", "Pay Later", "2", "10", "7", "5", "10"},
              {1001, QDate(2026, 3, 15), "Quote", "Pay Later", "1", "20", "7", "0", nullptr},
              {1002, QDate(2026, 3, 1), "Credit Memo", "Paid", "1", "10", "7", "0", nullptr},
              {1003, QDate(2026, 4, 1), "Invoice", "Pay Later", "1", "50", "7", "0", nullptr},
              {1004, QDate(2026, 1, 1), "Invoice", "Due On Receipt", "1", "100", "0", "0", nullptr}};
  for (const auto& row : rows) {
    invoices.New(row.number, row.date);
    invoices.SetText("BillTo", "Customer");
    invoices.SetText("InvoiceType", row.type);
    invoices.SetBool("AllowTerms", true);
    invoices.SetText("TermType", row.term);
    invoices.SetText("TermNetOrPaid", "30");
    invoices.SetAmount("ShippingValue", Money::Parse(row.shipping));
    invoices.Post();
    lines.SetInvoice(invoices.CurrentId());
    lines.Load(false);
    const Money tax = *Money::Parse(row.tax);
    lines.New(*Money::Parse(row.quantity), *Money::Parse(row.price), tax,
              tax.IsZero() ? Money() : *Money::Parse("7.5"));
    lines.SetText("Description", "Widget");
    lines.Post();
    if (row.paid) {
      PaymentRecord payment;
      payment.invoice_id = invoices.CurrentId();
      payment.date = row.date;
      payment.amount = Money::Parse(row.paid);
      QVERIFY2(payments.Add(payment, nullptr, &error), qPrintable(error));
    }
  }
}

void ReportCommandTest::cleanupTestCase() {
  // Releases the engine's hold on the database file of the shared data folder once all tests have
  // run.
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_).filePath("Brellum.edb").toStdString());
}

ReportCommandTest::Result ReportCommandTest::Run(const QStringList& args) {
  QString err_text;
  QTextStream err(&err_text);
  const int status = RunReportCommand(QStringList{"brellum"} + args, err, QDate(2026, 4, 15));
  err.flush();
  // SkipEmptyParts drops the empty piece after a trailing newline, so a single message counts as
  // one line.
  return {status, err_text.split('\n', Qt::SkipEmptyParts)};
}

QString ReportCommandTest::Read(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so the comparisons that follow fail instead of
  // crashing.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void ReportCommandTest::quarterByMonth() {
  const QString csv = dir_.filePath("q1.csv");
  const Result r = Run({"--data-dir", data_, "--report", "--from", "2026-01-01", "--to", "2026-03-31", "--csv", csv});
  QCOMPARE(r.err, QStringList());
  QCOMPARE(r.status, 0);
  // In March the credit counts as -10 net, -0.70 GST, -0.75 PST and -11.45 total, and with its
  // Paid term as -11.45 paid. Invoice 1000 adds 20, 1.40, 1.50, 5 of shipping, 27.90 and 10 paid.
  // That gives net 10, total 16.45, paid -1.45 and owed 16.45 + 1.45 = 17.90. The quote adds
  // nothing, so March counts 2 documents.
  QCOMPARE(Read(csv), QString("Month,Documents,Net,GST,PST,Shipping,Total,Paid,Owed\r\n"
                              "2026-01,1,100.00,0.00,0.00,0.00,100.00,0.00,100.00\r\n"
                              "2026-03,2,10.00,0.70,0.75,5.00,16.45,-1.45,17.90\r\n"
                              "Total,3,110.00,0.70,0.75,5.00,116.45,-1.45,117.90\r\n"));
  // The day before the last one leaves the invoice of 31 March out.
  QCOMPARE(
      Run({"--data-dir", data_, "--report", "--from", "2026-01-01", "--to", "2026-03-30", "--by", "type", "--csv", csv})
          .status,
      0);
  // By type, with the last day cut off, only 1004 and 1002 remain: net 100 - 10 = 90, total 100 -
  // 11.45 = 88.55, paid -11.45, owed 88.55 + 11.45 = 100.
  QVERIFY2(Read(csv).endsWith("Total,2,90.00,-0.70,-0.75,0.00,88.55,-11.45,100.00\r\n"), qPrintable(Read(csv)));
  // IsReportCommand is true once --report is present, even with no period or file given.
  QVERIFY(IsReportCommand({"brellum", "--data-dir", "x", "--report"}));
  QVERIFY(!IsReportCommand({"brellum", "--pdf", "x"}));
}

void ReportCommandTest::failures_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  // The period alone; each row adds to it or leaves out what it tests.
  const QStringList period = {"--report", "--from", "2026-01-01", "--to", "2026-03-31"};
  QTest::newRow("no file") << period << "--report needs --csv FILE.";
  QTest::newRow("no end") << QStringList{"--report", "--from", "2026-01-01", "--csv", "out.csv"}
                          << "--report needs --from and --to.";
  QTest::newRow("bad grouping") << period + QStringList{"--by", "week", "--csv", "out.csv"}
                                << "--by takes month, quarter, customer or type, not \"week\".";
  // An impossible day of the month must be refused rather than rolled over into the next month.
  QTest::newRow("bad date") << QStringList{"--report", "--from", "2026-02-30", "--to", "2026-03-31", "--csv", "out.csv"}
                            << "--from takes a date as YYYY-MM-DD, not \"2026-02-30\".";
  QTest::newRow("backwards") << QStringList{"--report",   "--from", "2026-03-31", "--to",
                                            "2026-01-01", "--csv",  "out.csv"}
                             << "--to is before --from.";
  // An empty message checks only for one error line, because that text comes from QSaveFile or
  // from the reader.
  QTest::newRow("unwritable file") << period + QStringList{"--csv", "no/such/folder/out.csv"} << "";
  QTest::newRow("no database") << period + QStringList{"--csv", "out.csv", "--data-dir", "EMPTY"} << "";
}

void ReportCommandTest::failures() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QTemporaryDir work;
  // Every .csv path and the EMPTY marker are moved into the fresh work folder, so the final check
  // sees anything the command created.
  for (QString& a : args) {
    if (a.endsWith(".csv")) a = work.filePath(a);
    if (a == "EMPTY") a = work.filePath("empty");
  }
  // Rows without their own --data-dir use the shared database.
  if (!args.contains("--data-dir")) args += {"--data-dir", data_};
  const Result r = Run(args);
  QCOMPARE(r.status, 1);
  QCOMPARE(r.err.size(), 1);
  if (!message.isEmpty()) QCOMPARE(r.err[0], message);
  // Nothing is left behind, not even a temporary file.
  QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void ReportCommandTest::programWithoutDisplay() {
  QProcess program;
  program.setProcessEnvironment(brellum::testing::EnvironmentWithoutDisplay());
  const QString csv = dir_.filePath("program.csv");
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_, "--report", "--from", "2026-01-01", "--to", "2026-12-31", "--by",
                                  "quarter", "--csv", csv});
  // The program runs with an environment that has no display; empty standard error and status 0
  // show that it needs none.
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
  QCOMPARE(program.exitCode(), 0);
  // The second quarter holds only 1003: 50 net, 3.50 GST, 3.75 PST, 57.25 total, nothing paid or
  // owed beyond that total.
  QVERIFY2(Read(csv).contains("\r\n2026 Q2,1,50.00,3.50,3.75,0.00,57.25,0.00,57.25\r\n"), qPrintable(Read(csv)));
  // An unknown grouping must fail in the real program the same way, with its message on standard
  // error.
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_, "--report", "--from", "2026-01-01", "--to", "2026-12-31", "--by",
                                  "day", "--csv", csv});
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 1);
  QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
           QString("--by takes month, quarter, customer or type, not \"day\".\n"));
}

void ReportCommandTest::fileOfAnOlderVersionWithoutPayments() {
  QTemporaryDir older;
  {
    BusinessDatabase db;
    QString error;
    QVERIFY2(db.Open(older.path(), &error), qPrintable(error));
    BoundQuery aux = db.Aux();
    // Writes one invoice with one untaxed line of 20 directly through SQL rather than through the
    // stores, then drops the Payments table, so the database has no payments at all.
    aux.Exec(
        "insert into Invoice (ID, InvoiceID, BillTo, InvoiceType, InvoiceDate) values (1, '1', 'Acme', 'Invoice', "
        ":Day)",
        {{"Day", SqlDate{QDate(1899, 12, 30).daysTo(QDate(2026, 5, 5))}}});
    aux.Exec(
        "insert into InvoiceGoods (ID, IDInvoice, Quantity, Description, Price, Tax1, Tax2) "
        "values (1, 1, 1, 'Widget', 20, 0, 0)");
    aux.Exec("drop table Payments");
    db.Commit();
  }
  // Released before the command opens the same folder again.
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(older.path()).filePath("Brellum.edb").toStdString());
  const QString csv = older.filePath("older.csv");
  const Result r =
      Run({"--data-dir", older.path(), "--report", "--from", "2026-05-01", "--to", "2026-05-31", "--csv", csv});
  QCOMPARE(r.err, QStringList());
  // Nothing could be paid: the file has no payments.
  QVERIFY2(Read(csv).endsWith("\r\nTotal,1,20.00,0.00,0.00,0.00,20.00,0.00,20.00\r\n"), qPrintable(Read(csv)));
}

QTEST_MAIN(ReportCommandTest)
#include "report_command_test.moc"

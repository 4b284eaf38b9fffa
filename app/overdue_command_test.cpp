/*
 * Runs the overdue command in-process against a temporary data folder seeded with five invoices.
 * The listing day is fixed so that days overdue stay stable. The tests check the CSV text, the
 * plain column alignment and the failure on a folder without a database. A last test starts the
 * built program without a display. initTestCase seeds the shared folder once, and Run captures out
 * and err for each call.
 */
#include "app/overdue_command.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "app/command_test_support.h"
#include "app/invoicing/payment_test_support.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

class OverdueCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void csvListsTheOverdueLongestFirst();
  void plainTableIsAligned();
  void unreadableDatabaseFails();
  void programPrintsWithoutAWindow();

 private:
  // err is split into lines with empty parts skipped, so a single error line gives exactly one
  // entry.
  struct Result {
    int status;
    QString out;
    QStringList err;
  };
  Result Run(const QStringList& args);

  QTemporaryDir dir_;
  QString data_;
};

void OverdueCommandTest::initTestCase() {
  data_ = dir_.filePath("data");
  QVERIFY(QDir().mkpath(data_));
  // Listed on 1 June 2024 (Net 30 everywhere): 1000 is 10 days overdue,
  // 1003 thirty days and part-paid; a quote, a paid invoice and one not
  // yet due are not.
  QVERIFY(testing::SeedInvoices(data_, {{"1000", QDate(2024, 4, 22), "Invoice", "10"},
                                        {"1001", QDate(2024, 1, 5), "Quote", "20"},
                                        {"1002", QDate(2024, 5, 20), "Invoice", "30"},
                                        {"1003", QDate(2024, 4, 2), "Invoice", "12.5", "4"},
                                        {"1004", QDate(2024, 1, 2), "Invoice", "99.99", "99.99"}}));
}

void OverdueCommandTest::cleanupTestCase() {
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_).filePath("Brellum.edb").toStdString());
}

OverdueCommandTest::Result OverdueCommandTest::Run(const QStringList& args) {
  QString out_text, err_text;
  QTextStream out(&out_text), err(&err_text);
  // The first entry plays the part of the program name, which every command line starts with.
  const int status = RunOverdueCommand(QStringList{"brellum"} + args, out, err, QDate(2024, 6, 1));
  // The QTextStreams buffer their text, so the strings are complete only after a flush.
  out.flush();
  err.flush();
  return {status, out_text, err_text.split('\n', Qt::SkipEmptyParts)};
}

void OverdueCommandTest::csvListsTheOverdueLongestFirst() {
  const Result r = Run({"--data-dir", data_, "--overdue", "--csv"});
  QCOMPARE(r.status, 0);
  QCOMPARE(r.err, QStringList());
  QCOMPARE(r.out,
           QString("Number,Customer,Invoice date,Due date,Days overdue,Total,Paid,Owed\r\n"
                   "1003,Customer 1003,2024-04-02,2024-05-02,30,12.50,4.00,8.50\r\n"
                   "1000,Customer 1000,2024-04-22,2024-05-22,10,10.00,0.00,10.00\r\n"));
}

void OverdueCommandTest::plainTableIsAligned() {
  const Result r = Run({"--data-dir", data_, "--overdue"});
  QCOMPARE(r.status, 0);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  // Header plus the two overdue invoices 1003 and 1000; the quote, the paid invoice and the one
  // not yet due give no row.
  QCOMPARE(lines.size(), 3);
  // Number is six wide, so 1003 gets two spaces of padding plus the two-space gap; Invoice date is
  // twelve wide, so each ten-character date likewise gets two plus two.
  QVERIFY2(lines[1].startsWith("1003    Customer 1003  2024-04-02    2024-05-02"), qPrintable(lines[1]));
  // Amounts end in one column.
  QCOMPARE(lines[1].size(), lines[0].size());
  QCOMPARE(lines[2].size(), lines[0].size());
  QVERIFY(lines[2].endsWith(" 10.00"));
}

void OverdueCommandTest::unreadableDatabaseFails() {
  QTemporaryDir empty;
  const Result r = Run({"--data-dir", empty.path(), "--overdue"});
  // The empty folder has no database, so Open fails and the throw comes before anything is written
  // to out.
  QCOMPARE(r.status, 1);
  QCOMPARE(r.err.size(), 1);
  QVERIFY2(r.err[0].contains("does not exist"), qPrintable(r.err[0]));
  QVERIFY(r.out.isEmpty());
}

void OverdueCommandTest::programPrintsWithoutAWindow() {
  QProcess program;
  program.setProcessEnvironment(brellum::testing::EnvironmentWithoutDisplay());
  program.start(BRELLUM_PROGRAM,
                {"--data-dir", data_, "--overdue", "--csv"});
  // The program gets up to a minute to open the database and finish.
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 0);
  QCOMPARE(program.readAllStandardError(), QByteArray());
  // Splitting on newline leaves an empty last piece after the final line break, and each other
  // piece still ends in the CSV's carriage return.
  const QList<QByteArray> lines = program.readAllStandardOutput().split('\n');
  QVERIFY(lines[0].startsWith("Number,Customer,"));
  // Every invoice dated in 2024 is long overdue now, bar the quote and the paid one.
  QCOMPARE(lines.size(), 5);
}

QTEST_GUILESS_MAIN(OverdueCommandTest)
#include "overdue_command_test.moc"

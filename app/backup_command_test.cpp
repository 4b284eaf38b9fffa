/*
 * Tests the backup command both in process and as the built program started without a display.
 * `initTestCase` creates one data folder once for all tests, holding a database with a single
 * customer. Each test then backs that database up to its own folder.
 */
#include "app/backup_command.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "app/command_test_support.h"
#include "app/data/backup.h"
#include "app/data/business_database.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

class BackupCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void backsUpIntoTheChosenFolder();
  void failures_data();
  void failures();
  void programWithoutDisplayWhileTheDatabaseIsOpen();

 private:
  struct Result {
    int status;
    QStringList out;
    QStringList err;
  };
  Result Run(const QStringList& args);

  QTemporaryDir dir_;
  QString data_;
};

void BackupCommandTest::initTestCase() {
  data_ = dir_.filePath("data");
  QVERIFY(QDir().mkpath(data_));
  BusinessDatabase database;
  QString error;
  QVERIFY2(database.Open(data_, &error), qPrintable(error));
  // A single customer lets CountRecords tell a real copy (count 1) from an empty or unreadable
  // one.
  database.Aux().Exec("insert into Customers (ID, BillTo) values (1, 'Ann')");
}

void BackupCommandTest::cleanupTestCase() {
  // Has the engine's manager let go of its store for the database file before `dir_` removes the
  // folder.
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_).filePath("Brellum.edb").toStdString());
}

BackupCommandTest::Result BackupCommandTest::Run(const QStringList& args) {
  QString out_text, err_text;
  QTextStream out(&out_text), err(&err_text);
  const int status =
      RunBackupCommand(QStringList{"brellum"} + args, out, err, QDateTime(QDate(2026, 12, 13), QTime(18, 15, 0)));
  out.flush();
  err.flush();
  // SkipEmptyParts drops the empty piece after the final newline, so one printed line compares as
  // a one-element list.
  return {status, out_text.split('\n', Qt::SkipEmptyParts), err_text.split('\n', Qt::SkipEmptyParts)};
}

void BackupCommandTest::backsUpIntoTheChosenFolder() {
  const QString folder = dir_.filePath("disk2");
  const Result r = Run({"--data-dir", data_, "--backup", "--to", folder});
  QCOMPARE(r.status, 0);
  QVERIFY(r.err.isEmpty());
  QCOMPARE(r.out, QStringList{QDir(folder).filePath("2026-12-13_181500")});
  QCOMPARE(CountRecords(r.out[0]).customers, 1);
  QVERIFY(IsBackupCommand({"brellum", "--data-dir", "x", "--backup"}));
  // After "--", "--backup" is a plain argument, so HasOption stops before it.
  QVERIFY(!IsBackupCommand({"brellum", "--", "--backup"}));
}

void BackupCommandTest::failures_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("message");
  // EMPTY, DATA and FILE are placeholders that `failures()` replaces with real paths, because the
  // temporary folders exist only at run time.
  QTest::newRow("no database") << QStringList{"--data-dir", "EMPTY", "--backup"}
                               << "There is no database file \"EMPTY/Brellum.edb\" to back up.";
  // FILE is made as a plain file, so no folder can be created beneath it.
  QTest::newRow("folder cannot be made") << QStringList{"--data-dir", "DATA", "--backup", "--to", "FILE/x"}
                                         << "The backup folder \"FILE/x\" cannot be made.";
  // "now" is not an option, so ParseCommandArguments rejects it as a positional argument.
  QTest::newRow("stray argument") << QStringList{"--data-dir", "DATA", "--backup", "now"}
                                  << "Unexpected argument \"now\".";
}

void BackupCommandTest::failures() {
  QFETCH(QStringList, args);
  QFETCH(QString, message);
  QTemporaryDir work;
  const QString empty = work.filePath("empty");
  QVERIFY(QDir().mkpath(empty));
  const QString file = work.filePath("file");
  QFile plain(file);
  QVERIFY(plain.open(QIODevice::WriteOnly));
  plain.close();
  message.replace("EMPTY", empty).replace("DATA", data_).replace("FILE", file);
  for (QString& arg : args) arg.replace("EMPTY", empty).replace("DATA", data_).replace("FILE", file);
  const Result r = Run(args);
  QCOMPARE(r.status, 1);
  // A failure prints nothing on `out`, only its single line on `err`.
  QCOMPARE(r.out, QStringList());
  QCOMPARE(r.err, QStringList{message});
}

void BackupCommandTest::programWithoutDisplayWhileTheDatabaseIsOpen() {
  // The database stays open in this process while the separate program backs it up, so the command
  // must work beside a running user of the file.
  BusinessDatabase running;
  QString error;
  QVERIFY2(running.Open(data_, &error), qPrintable(error));
  QProcess program;
  // Without display variables the program still has to run the command and exit 0 rather than fail
  // to start a window.
  program.setProcessEnvironment(brellum::testing::EnvironmentWithoutDisplay());
  const QString folder = dir_.filePath("program");
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_, "--backup", "--to", folder});
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 0);
  const QStringList made = QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  QCOMPARE(made.size(), 1);
  QCOMPARE(CountRecords(made[0]).customers, 1);
  // The folder "nowhere" does not exist, so there is no database: the program exits with 1 after
  // exactly one line on stderr.
  program.start(BRELLUM_PROGRAM, {"--data-dir", dir_.filePath("nowhere"), "--backup"});
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitCode(), 1);
  QCOMPARE(QString::fromUtf8(program.readAllStandardError()).count('\n'), 1);
}

QTEST_GUILESS_MAIN(BackupCommandTest)
#include "backup_command_test.moc"

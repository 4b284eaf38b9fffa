/*
 * Tests BackupFolder's taking and rotation, the check that keeps a bad copy from replacing older
 * backups, restoring, record counts and BackupSchedule's retry and change tracking. Each test
 * works on its own DatabaseFixture. Backup times step from kStart by a minute, so every backup
 * gets a distinct name.
 */
#include "app/data/backup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_database.h"
#include "app/data/business_database_test_support.h"
#include "app/settings/extra_settings.h"
#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"

using namespace brellum;

namespace {

// Tests add 60 s per backup, so names run "_181500", "_181600" and so on.
const QDateTime kStart(QDate(2026, 12, 13), QTime(18, 15, 0));

void AddCustomer(BusinessDatabase& db, int64_t id, const char* name) {
  db.Aux().Exec("insert into Customers (ID, BillTo) values (:ID, :name)", {{"ID", id}, {"name", std::string(name)}});
}

QStringList Names(const std::vector<BackupFolder::Entry>& entries) {
  QStringList names;
  for (const auto& entry : entries) names.append(QFileInfo(entry.path).fileName());
  return names;
}

QStringList Customers(BusinessDatabase& db) {
  QStringList names;
  frim::TFrimQuery& rows = db.Aux().OpenRows("select BillTo from Customers order by ID");
  for (rows.First(); !rows.Eof(); rows.Next()) names.append(QString::fromStdString(rows.FieldByName("BillTo").AsString()));
  rows.Close();
  return names;
}

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT

 private slots:
  void rotationKeepsTheNewest_data();
  void rotationKeepsTheNewest();
  void aCopyThatFailsItsCheckRemovesNothing();
  void restoredBackupOpensWithTheSameRecords();
  void uncommittedEditsStayOutOfTheBackup();
  void scheduleRetriesAFailedBackup();
};

void BackupTest::rotationKeepsTheNewest_data() {
  QTest::addColumn<int>("taken");
  QTest::addColumn<int>("keep");
  QTest::addColumn<QStringList>("left");
  // Two taken with 14 kept leaves both; four with 2 kept leaves the last two; three with 1 kept
  // leaves only the third.
  QTest::newRow("fewer than kept") << 2 << 14 << QStringList{"2026-12-13_181600", "2026-12-13_181500"};
  QTest::newRow("oldest go") << 4 << 2 << QStringList{"2026-12-13_181800", "2026-12-13_181700"};
  QTest::newRow("one kept") << 3 << 1 << QStringList{"2026-12-13_181700"};
}

void BackupTest::rotationKeepsTheNewest() {
  QFETCH(int, taken);
  QFETCH(int, keep);
  QFETCH(QStringList, left);
  testing::DatabaseFixture fixture;
  QVERIFY(fixture.Open());
  QFile settings(QDir(fixture.dir.path()).filePath("brellum.ini"));
  QVERIFY(settings.open(QIODevice::WriteOnly));
  settings.write("[Options]\nEdit1=Acme\n");
  settings.close();
  const BackupFolder folder(fixture.dir.path(), {});
  for (int i = 0; i < taken; ++i) {
    QString error;
    QVERIFY2(!folder.Take(kStart.addSecs(60 * i), keep, &error).isEmpty(), qPrintable(error));
  }
  QCOMPARE(Names(folder.List()), left);
  const QDir newest(folder.List().front().path);
  QCOMPARE(newest.entryList(QDir::Files, QDir::Name), (QStringList{"Brellum.edb", "brellum.ini"}));
  // Nothing half made is left beside them.
  QCOMPARE(QDir(folder.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), left.size());
}

void BackupTest::aCopyThatFailsItsCheckRemovesNothing() {
  testing::DatabaseFixture fixture;
  QVERIFY(fixture.Open());
  const BackupFolder folder(fixture.dir.path(), {});
  QString error;
  for (int i = 0; i < 2; ++i) QVERIFY(!folder.Take(kStart.addSecs(60 * i), 2, &error).isEmpty());
  // The database is closed and the engine's store released so the file can be damaged directly.
  fixture.db.reset();
  frim::TPFSManager::Instance().ReleaseContainerStore(fixture.Path().toStdString());
  // Every page of the live file but its header goes bad (checksums no longer match).
  QFile file(fixture.Path());
  QVERIFY(file.open(QIODevice::ReadWrite));
  constexpr qint64 kPartHeader = 280;
  constexpr qint64 kPage = 8192;
  // One byte per page is changed, 100 bytes in, starting past the part header and the first page;
  // each byte is XORed so it surely differs.
  for (qint64 at = kPartHeader + kPage + 100; at < file.size(); at += kPage) {
    QVERIFY(file.seek(at));
    const char byte = file.peek(1).at(0);
    file.write(QByteArray(1, char(byte ^ 0x5A)));
  }
  file.close();

  // With keep 1, rotation would remove one of the two backups if it ran; the failed check stops it
  // before that.
  QVERIFY(folder.Take(kStart.addSecs(600), 1, &error).isEmpty());
  QVERIFY2(error.contains("failed its check"), qPrintable(error));
  QCOMPARE(Names(folder.List()), (QStringList{"2026-12-13_181600", "2026-12-13_181500"}));
  // The failed copy's partial folder is gone too: only the two finished backups remain.
  QCOMPARE(QDir(folder.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

void BackupTest::restoredBackupOpensWithTheSameRecords() {
  testing::DatabaseFixture fixture;
  QVERIFY(fixture.Open());
  AddCustomer(*fixture.db, 1, "Ann");
  AddCustomer(*fixture.db, 2, "Bob");
  fixture.db->Aux().Exec("insert into Goods (ID, Description) values (1, 'Nail')");
  fixture.db->Aux().Exec("insert into Invoice (ID, BillTo) values (1, 'Ann')");
  const BackupFolder folder(fixture.dir.path(), {});
  QString error;
  const QString backup = folder.Take(kStart, 14, &error);
  QVERIFY2(!backup.isEmpty(), qPrintable(error));
  const BackupCounts counts = CountRecords(backup);
  QCOMPARE((QList<qint64>{counts.customers, counts.items, counts.invoices}), (QList<qint64>{2, 1, 1}));

  // Changes after the backup, a third customer and no goods, make the restore visible.
  AddCustomer(*fixture.db, 3, "Cy");
  fixture.db->Aux().Exec("delete from Goods");
  fixture.db.reset();
  frim::TPFSManager::Instance().ReleaseContainerStore(fixture.Path().toStdString());

  // One minute later, so the backup taken before the restore gets its own name.
  QVERIFY2(RestoreBackup(backup, fixture.dir.path(), folder, kStart.addSecs(60), &error), qPrintable(error));
  // The file replaced was backed up first.
  QCOMPARE(Names(folder.List()), (QStringList{"2026-12-13_181600", "2026-12-13_181500"}));
  // The newest backup is the one taken before the restore and holds the replaced state with three
  // customers.
  QCOMPARE(CountRecords(folder.List().front().path).customers, 3);

  fixture.db = std::make_unique<BusinessDatabase>();
  QVERIFY(fixture.Open());
  QCOMPARE(Customers(*fixture.db), (QStringList{"Ann", "Bob"}));
  QCOMPARE(fixture.db->Aux().ScalarInt("select count(*) from Goods"), 1);
  QCOMPARE(fixture.db->Aux().ScalarInt("select count(*) from Invoice"), 1);
}

void BackupTest::uncommittedEditsStayOutOfTheBackup() {
  testing::DatabaseFixture fixture;
  QVERIFY(fixture.Open());
  AddCustomer(*fixture.db, 1, "Committed");
  frim::TFrimDatabase* database =
      frim::TFrimAccessScope::FindConnected("", BusinessDatabase::kDatabaseName, "");
  QVERIFY(database);
  // The batch keeps the next insert uncommitted while the same connection already reads it.
  frim::TFrimCommitBatch batch(*database);
  AddCustomer(*fixture.db, 2, "Posted only");
  QCOMPARE(Customers(*fixture.db), (QStringList{"Committed", "Posted only"}));

  QString error;
  const QString backup = BackupFolder(fixture.dir.path(), {}).Take(kStart, 14, &error);
  QVERIFY2(!backup.isEmpty(), qPrintable(error));
  // The backup holds only the committed customer.
  QCOMPARE(CountRecords(backup).customers, 1);
  batch.Commit();
  // Committing after the backup loses nothing and adds no duplicate.
  QCOMPARE(Customers(*fixture.db), (QStringList{"Committed", "Posted only"}));
}

void BackupTest::scheduleRetriesAFailedBackup() {
  testing::DatabaseFixture fixture;
  QVERIFY(fixture.Open());
  const QString data = fixture.dir.path();
  ExtraSettings settings;
  QVERIFY(settings.Load(data));
  BackupSchedule schedule(data, settings);
  const QDate today = kStart.date();
  QVERIFY(schedule.DueAtStart(today));  // never backed up

  // A backup folder that cannot be made: the failure waits for the next start.
  QFile blocker(QDir(data).filePath("not-a-folder"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A plain file named as the backup folder makes the folder's creation fail.
  settings.SetValue(QString::fromLatin1(BackupFolder::kFolderKey), blocker.fileName());
  QString message;
  QVERIFY(!schedule.Run(kStart, &message));
  QVERIFY2(message.contains("tried again"), qPrintable(message));
  // Setting today's date as the last day leaves only the pending retry to make the start due.
  settings.SetDate(QString::fromLatin1(BackupSchedule::kLastDayKey), today);
  QVERIFY(schedule.RetryDue());
  QVERIFY(schedule.DueAtStart(today));

  settings.SetValue(QString::fromLatin1(BackupFolder::kFolderKey), QDir(data).filePath("elsewhere"));
  // Success clears the retry and records today, so only the next day is due again.
  QVERIFY2(schedule.Run(kStart, &message), qPrintable(message));
  QVERIFY(!schedule.RetryDue());
  QVERIFY(!schedule.DueAtStart(today));
  QVERIFY(schedule.DueAtStart(today.addDays(1)));
  QCOMPARE(BackupFolder(data, QDir(data).filePath("elsewhere")).List().size(), size_t{1});
  // Saved: a later start reads the same state.
  ExtraSettings reread;
  QVERIFY(reread.Load(data));
  // Run saved the settings, so a fresh load reads the same state.
  QVERIFY(!BackupSchedule(data, reread).DueAtStart(today));

  // Run noted the commit at its end; the insert's commit changes the counter.
  QVERIFY(!schedule.ChangedSinceNoted());
  AddCustomer(*fixture.db, 1, "Ann");
  QVERIFY(schedule.ChangedSinceNoted());
}

QTEST_GUILESS_MAIN(BackupTest)
#include "backup_test.moc"

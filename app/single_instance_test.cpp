/*
 * Runs SingleInstance through each way a start can go. A later object for the same canonical
 * folder gets kSecond and fires the first one's OnRestoreRequest. Another folder gets its own lock
 * and socket. A destroyed holder frees the lock. A crashed copy's leftovers are taken over. The
 * built program exits as a second copy.
 */
#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using brellum::SingleInstance;
using Role = brellum::SingleInstance::Role;

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void secondStartAsksTheFirstToComeForward();
  void otherDataFolderRunsItsOwnCopy();
  void lockIsFreeAgainAfterTheFirstCopyEnds();
  void staleLockAndSocketOfACrashedCopyAreTakenOver();
  void secondProgramExitsWithoutTouchingTheDataFolder();

 private:
  // Both objects in a test must pass the same spelling of the folder, because the lock key is a
  // hash of the path; canonicalFilePath resolves links.
  QString Canonical(const QTemporaryDir& dir) { return QFileInfo(dir.path()).canonicalFilePath(); }

  // Created once with the test object, so every test function shares these folders and relies on
  // earlier objects having released their lock.
  QTemporaryDir runtime_dir_;  // stands in for the user's runtime folder
  QTemporaryDir data_dir_;
  int restore_requests_ = 0;
};

void SingleInstanceTest::init() {
  QVERIFY(runtime_dir_.isValid());
  QVERIFY(data_dir_.isValid());
  // init runs before every test function, so each count starts from zero.
  restore_requests_ = 0;
}

void SingleInstanceTest::secondStartAsksTheFirstToComeForward() {
  SingleInstance first(Canonical(data_dir_), runtime_dir_.path());
  QCOMPARE(first.Start(), Role::kFirst);
  // Setting the callback after Start is still in time: requests are only handled when the event
  // loop runs, which QTRY_COMPARE does while it waits.
  first.OnRestoreRequest = [this] { ++restore_requests_; };
  QVERIFY(QFileInfo(first.LockFilePath()).fileName().startsWith("Check for Previous instance of Brellum"));
  QVERIFY(QFileInfo(first.ServerName()).fileName().startsWith("PreviousBrellum"));

  SingleInstance second(Canonical(data_dir_), runtime_dir_.path());
  // Start returns once the request is written; the request waits in the socket until QTRY_COMPARE
  // runs the event loop.
  QCOMPARE(second.Start(), Role::kSecond);
  QTRY_COMPARE(restore_requests_, 1);

  SingleInstance third(Canonical(data_dir_), runtime_dir_.path());
  QCOMPARE(third.Start(), Role::kSecond);
  QTRY_COMPARE(restore_requests_, 2);
}

void SingleInstanceTest::otherDataFolderRunsItsOwnCopy() {
  QTemporaryDir other;
  int elsewhere_requests = 0;
  SingleInstance first(Canonical(data_dir_), runtime_dir_.path());
  first.OnRestoreRequest = [this] { ++restore_requests_; };
  SingleInstance elsewhere(Canonical(other), runtime_dir_.path());
  elsewhere.OnRestoreRequest = [&] { ++elsewhere_requests; };
  QCOMPARE(first.Start(), Role::kFirst);
  QCOMPARE(elsewhere.Start(), Role::kFirst);
  QVERIFY(first.LockFilePath() != elsewhere.LockFilePath());
  QVERIFY(first.ServerName() != elsewhere.ServerName());

  // A later start for each folder reaches that folder's copy and no other.
  SingleInstance again(Canonical(data_dir_), runtime_dir_.path());
  QCOMPARE(again.Start(), Role::kSecond);
  QTRY_COMPARE(restore_requests_, 1);
  // Checked after the first count reached 1, so the request has been delivered, and to one server
  // only.
  QCOMPARE(elsewhere_requests, 0);
  SingleInstance again_elsewhere(Canonical(other), runtime_dir_.path());
  QCOMPARE(again_elsewhere.Start(), Role::kSecond);
  QTRY_COMPARE(elsewhere_requests, 1);
  QCOMPARE(restore_requests_, 1);
}

void SingleInstanceTest::lockIsFreeAgainAfterTheFirstCopyEnds() {
  {
    SingleInstance first(Canonical(data_dir_), runtime_dir_.path());
    QCOMPARE(first.Start(), Role::kFirst);
  }
  // Leaving the block destroyed first, whose QLockFile unlocks and removes the lock file, so this
  // start takes the lock again.
  SingleInstance next(Canonical(data_dir_), runtime_dir_.path());
  QCOMPARE(next.Start(), Role::kFirst);
}

void SingleInstanceTest::staleLockAndSocketOfACrashedCopyAreTakenOver() {
  SingleInstance first(Canonical(data_dir_), runtime_dir_.path());
  // What a copy that crashed leaves behind: a lock naming a process that is
  // gone, and its socket file.
  QProcess gone;
  gone.start("true");
  QVERIFY(gone.waitForStarted());
  // Read before the process ends, so the lock written below names a process that is gone.
  const qint64 dead_pid = gone.processId();
  QVERIFY(gone.waitForFinished());
  // LockFilePath and ServerName are fixed by the constructor, so the leftovers can be placed
  // before Start.
  QFile lock(first.LockFilePath());
  QVERIFY(lock.open(QIODevice::WriteOnly));
  // Written in QLockFile's line order of process id, name and host name; this machine's host name
  // lets the dead process id be checked here.
  lock.write(QByteArray::number(dead_pid) + "\nbrellum\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  lock.close();
  QFile socket_file(first.ServerName());
  // An empty file at the socket path; the request reaching first below shows Start replaced it
  // with a working server.
  QVERIFY(socket_file.open(QIODevice::WriteOnly));
  socket_file.close();

  QCOMPARE(first.Start(), Role::kFirst);
  first.OnRestoreRequest = [this] { ++restore_requests_; };
  SingleInstance second(Canonical(data_dir_), runtime_dir_.path());
  QCOMPARE(second.Start(), Role::kSecond);
  QTRY_COMPARE(restore_requests_, 1);
}

void SingleInstanceTest::secondProgramExitsWithoutTouchingTheDataFolder() {
  // The program uses the user's runtime folder, so this copy does too.
  SingleInstance first(Canonical(data_dir_));
  QCOMPARE(first.Start(), Role::kFirst);
  first.OnRestoreRequest = [this] { ++restore_requests_; };

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Another spelling of the same folder still finds the first copy.
  program.start(BRELLUM_PROGRAM, {"--data-dir", data_dir_.path() + "/."});
  QVERIFY(program.waitForStarted());
  // Not a speed test: only a bound so a hanging copy fails instead of blocking.
  QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 15000);
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QTRY_COMPARE(restore_requests_, 1);
  // The data folder is still empty: the second copy wrote nothing there before exiting.
  QCOMPARE(QDir(data_dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"

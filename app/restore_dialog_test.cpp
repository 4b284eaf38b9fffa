/*
 * Tests the restore dialog both alone and through the main window, against a fresh data folder
 * that init sets up before every test. A replacement message-box handler records each text and
 * answers yes, so confirmations pass without a person and the tests can count the messages.
 * Cleanup after each test restores the default handler and releases the database file.
 */
#include "app/restore_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/data/backup.h"
#include "app/data/business_database.h"
#include "app/main_window.h"
#include "app/settings/extra_settings.h"
#include "app/settings/settings.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

namespace {

const QDateTime kStart(QDate(2026, 12, 13), QTime(18, 15, 0));

void Release(const QString& data_dir) {
  frim::TPFSManager::Instance().ReleaseContainerStore(QDir(data_dir).filePath("Brellum.edb").toStdString());
}

// Returns -1 when the database cannot be opened or the count query yields no value.
qint64 CustomerCount(const QString& data_dir) {
  BusinessDatabase db;
  QString error;
  if (!db.Open(data_dir, &error)) return -1;
  const qint64 count = db.Aux().ScalarInt("select count(*) from Customers").value_or(-1);
  return count;
}

}  // namespace

class RestoreDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void listsTheBackupsOfTheChosenFolder();
  void restoreByKeysFromTheMainWindow();
  void exitBacksUpOnlyAfterChanges_data();
  void exitBacksUpOnlyAfterChanges();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QStringList messages_;
};

// Two backups: one customer at 18:15, two at 18:16; three customers now.
void RestoreDialogTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  messages_.clear();
  SetMessageBoxHandlerForTesting([this](const QString& text, bool) {
    messages_.append(text);
    return Answer::kYes;
  });
  AppSettings().ResetToDefaults();
  const QString data = dir_->path();
  {
    BusinessDatabase db;
    QString error;
    QVERIFY2(db.Open(data, &error), qPrintable(error));
    const BackupFolder folder(data, {});
    // A backup is taken after the first and the second insert but not after the third, 60 seconds
    // apart, so the backups hold one and two customers and the live data three.
    for (int64_t id = 1; id <= 3; ++id) {
      db.Aux().Exec("insert into Customers (ID, BillTo) values (:ID, 'C')", {{"ID", id}});
      if (id < 3) QVERIFY2(!folder.Take(kStart.addSecs(60 * (id - 1)), 14, &error).isEmpty(), qPrintable(error));
    }
  }
  Release(data);
  // Today's backup is made: the window's start makes none.
  ExtraSettings extras;
  QVERIFY(extras.Load(data));
  extras.SetDate(QString::fromLatin1(BackupSchedule::kLastDayKey), QDate::currentDate());
  QVERIFY(extras.Save(nullptr));
  // The application-wide extra settings are loaded from the same folder as the copy just saved.
  QVERIFY(AppExtraSettings().Load(data));
}

void RestoreDialogTest::cleanup() {
  SetMessageBoxHandlerForTesting(nullptr);
  Release(dir_->path());
}

void RestoreDialogTest::listsTheBackupsOfTheChosenFolder() {
  const QString data = dir_->path();
  ExtraSettings settings;
  QVERIFY(settings.Load(data));
  RestoreDialog dialog(data, settings);
  QTableWidget* list = dialog.List();
  QCOMPARE(list->rowCount(), 2);
  // Newest first, with the records each holds.
  auto row = [list](int r) {
    QStringList cells;
    for (int c = 1; c < list->columnCount(); ++c) cells.append(list->item(r, c)->text());
    return cells.join(' ');
  };
  QCOMPARE(row(0), QString("2 0 0"));
  QCOMPARE(row(1), QString("1 0 0"));

  // Another folder: kept in the settings file, listed at once.
  const QString elsewhere = dir_->filePath("disk2");
  QString error;
  // A third backup, ten minutes after the first, is taken in the other folder while the data hold
  // three customers.
  QVERIFY(!BackupFolder(data, elsewhere).Take(kStart.addSecs(600), 14, &error).isEmpty());
  dialog.SetFolder(elsewhere);
  QCOMPARE(list->rowCount(), 1);
  QCOMPARE(row(0), QString("3 0 0"));
  ExtraSettings reread;
  QVERIFY(reread.Load(data));
  QCOMPARE(reread.Value(QString::fromLatin1(BackupFolder::kFolderKey)), elsewhere);
}

void RestoreDialogTest::restoreByKeysFromTheMainWindow() {
  const QString data = dir_->path();
  auto window = std::make_unique<TfrmMain>(data);
  window->show();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  // Drive the dialog as a person would, once it is up (a key presses a
  // button once its press is shown).
  bool seen = false;
  // The modal dialog is driven from inside the event loop: a timer polls every 10 ms until a
  // RestoreDialog is the active modal window, then acts on it once.
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, this, [&seen, &poll] {
    auto* dialog = qobject_cast<RestoreDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isActiveWindow()) return;
    poll.stop();
    seen = true;
    QTimer::singleShot(5000, dialog, &QDialog::reject);  // a test that goes wrong must not hang
    QTest::keyClick(dialog->List(), Qt::Key_Down);  // the older backup
    QTest::keyClick(dialog->List(), Qt::Key_R, Qt::AltModifier);
  });
  poll.start();
  // F8 goes to whichever widget holds the focus, or to the window when none does.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_F8);
  QTRY_VERIFY(seen);
  // The window closes after the restore; if it does not, the recorded messages explain why.
  QTRY_VERIFY2(!window->isVisible(), qPrintable(messages_.join('\n')));
  QCOMPARE(messages_.size(), 2);  // the confirmation, then the notice that the program closes
  QVERIFY(messages_[0].startsWith("Restore the backup of"));
  QVERIFY(messages_[1].startsWith("The backup was restored."));
  window.reset();
  Release(data);

  // The older backup, with its one customer, is now the live data.
  QCOMPARE(CustomerCount(data), 1);
  Release(data);
  // What was replaced is the newest backup now.
  const std::vector<BackupFolder::Entry> backups = BackupFolder(data, {}).List();
  // The two backups from init plus the one of the data that were replaced.
  QCOMPARE(backups.size(), size_t{3});
  QCOMPARE(CountRecords(backups.front().path).customers, 3);
}

void RestoreDialogTest::exitBacksUpOnlyAfterChanges_data() {
  QTest::addColumn<bool>("change");
  QTest::addColumn<int>("backups");
  // Adding a customer makes closing take a backup of four customers; without a change the newest
  // backup stays the two-customer one from init.
  QTest::newRow("a customer added") << true << 3;
  QTest::newRow("nothing changed") << false << 2;
}

void RestoreDialogTest::exitBacksUpOnlyAfterChanges() {
  QFETCH(bool, change);
  QFETCH(int, backups);
  const QString data = dir_->path();
  auto window = std::make_unique<TfrmMain>(data);
  window->show();
  QVERIFY(window->Database());
  if (change) window->Database()->Aux().Exec("insert into Customers (ID, BillTo) values (9, 'New')");
  QVERIFY(window->close());
  const std::vector<BackupFolder::Entry> made = BackupFolder(data, {}).List();
  QCOMPARE(int(made.size()), backups);
  QCOMPARE(CountRecords(made.front().path).customers, change ? 4 : 2);
  // Neither case shows a message.
  QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(RestoreDialogTest)
#include "restore_dialog_test.moc"

/*
 * Checks the data-folder rules and the help-file lookup with Qt Test. A data-driven table feeds
 * ChooseDataFolder, with its placeholders rewritten to a fresh temporary folder for each row. The
 * other slots build real folders and files to exercise PrepareDataFolder and FindHelpFile.
 */
#include "app/data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/help_file.h"

using brellum::ChooseDataFolder;
using brellum::DataFolderChoice;

class DataFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void choice_data();
  void choice();
  void prepareCreatesMissingFolders();
  void prepareRefusesAFile();
  void helpFileIsFoundBesideOrInstalled();

 private:
  // Creates an empty file at path, making its parent folders first; opening a QFile for writing
  // creates the file.
  static void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
};

void DataFolderTest::choice_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("program");  // "<tmp>" stands for a writable folder of our own
  QTest::addColumn<QString>("expected");  // "<user>" the per-user folder

  // cleanPath folds "books/..", so the option comes back as "/srv/brellum"; a given option wins
  // even over a writable program folder.
  QTest::newRow("option wins") << "/srv/books/../brellum" << "<tmp>" << "/srv/brellum";
  QTest::newRow("option wins over an installed program") << "/data" << "/usr/bin" << "/data";
  QTest::newRow("portable program keeps data beside itself") << "" << "<tmp>" << "<tmp>";
  QTest::newRow("installed under /usr") << "" << "/usr/bin" << "<user>";
  QTest::newRow("installed under /usr/local") << "" << "/usr/local/bin" << "<user>";
  QTest::newRow("installed under /opt") << "" << "/opt/brellum/bin" << "<user>";
  // A missing program folder is not a directory, so IsInstalledProgramDir treats it as installed.
  QTest::newRow("program folder missing") << "" << "/nonexistent/brellum/bin" << "<user>";
  // The temporary tree has prefix/share/brellum beside prefix/bin, the installed layout, even
  // though the folder is writable.
  QTest::newRow("installed tree elsewhere") << "" << "<tmp>/prefix/bin" << "<user>";
}

void DataFolderTest::choice() {
  QFETCH(QString, option);
  QFETCH(QString, program);
  QFETCH(QString, expected);
  QTemporaryDir tmp;
  // Both folders are made for every row; only the row whose program is <tmp>/prefix/bin relies on
  // them.
  QDir().mkpath(tmp.filePath("prefix/bin"));
  QDir().mkpath(tmp.filePath("prefix/share/brellum/help"));
  // The user folder is never created; ChooseDataFolder only cleans the path.
  const QString user = "/home/someone/.local/share/Brellum";
  program.replace("<tmp>", tmp.path());
  expected.replace("<tmp>", tmp.path()).replace("<user>", user);

  QCOMPARE(ChooseDataFolder({.option_dir = option, .program_dir = program, .user_dir = user}), expected);
}

void DataFolderTest::prepareCreatesMissingFolders() {
  QTemporaryDir tmp;
  QString error;
  const QString made = brellum::PrepareDataFolder(tmp.filePath("a/b/c"), &error);
  QCOMPARE(made, QFileInfo(tmp.filePath("a/b/c")).canonicalFilePath());
  QVERIFY(QFileInfo(made).isDir());
  QVERIFY(error.isEmpty());
  // A folder that exists is used as it is, under its canonical name.
  QCOMPARE(brellum::PrepareDataFolder(tmp.filePath("a/b/../b/c"), &error), made);
}

void DataFolderTest::prepareRefusesAFile() {
  QTemporaryDir tmp;
  Touch(tmp.filePath("file"));
  QString error;
  QCOMPARE(brellum::PrepareDataFolder(tmp.filePath("file"), &error), QString());
  QVERIFY(error.contains("file"));
  // A path under a file cannot be made, so mkpath fails and the "could not be created" message is
  // set.
  QCOMPARE(brellum::PrepareDataFolder(tmp.filePath("file/sub"), &error), QString());
  QVERIFY(!error.isEmpty());
}

void DataFolderTest::helpFileIsFoundBesideOrInstalled() {
  QTemporaryDir tmp;
  const QString bin = tmp.filePath("bin");
  QDir().mkpath(bin);
  // Nothing beside the program: the source tree's guide of a build.
  const QString fallback = brellum::FindHelpFile(bin);
  // Holds only when BRELLUM_SOURCE_HELP_DIR is defined, since otherwise FindHelpFile returns an
  // empty string here.
  QVERIFY(fallback.endsWith("/help/brellum_guide.html"));
  QVERIFY(!fallback.startsWith(tmp.path()));

  Touch(tmp.filePath("share/brellum/help/brellum_guide.html"));
  QCOMPARE(brellum::FindHelpFile(bin), tmp.filePath("share/brellum/help/brellum_guide.html"));
  // The copy beside the program comes first in HelpFileCandidates, so it wins over the installed
  // one once both exist.
  Touch(tmp.filePath("bin/help/brellum_guide.html"));
  QCOMPARE(brellum::FindHelpFile(bin), tmp.filePath("bin/help/brellum_guide.html"));
}

QTEST_MAIN(DataFolderTest)
#include "data_folder_test.moc"

/*
 * Checks that extra settings outlive a save of the main settings file in the same folder, that
 * keys match in any letter case, and that a file which cannot be written yields an error naming
 * it.
 */
#include "app/settings/extra_settings.h"

#include <QTemporaryDir>
#include <QTest>

#include "app/settings/settings.h"

using brellum::ExtraSettings;
using brellum::Settings;

class ExtraSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void ValuesSurviveASaveOfTheSixtySettings() {
    QTemporaryDir dir;
    ExtraSettings extras;
    QVERIFY(extras.Load(dir.path()));  // no file yet
    QCOMPARE(extras.IntValue(u"BackupsKept", 14), 14);
    extras.SetValue(u"BackupsKept", "7");
    extras.SetDate(u"OverdueDismissed", QDate(2026, 12, 13));
    QString error;
    QVERIFY2(extras.Save(&error), qPrintable(error));

    // Writing the main settings file into the same folder must leave brellum-extras.ini untouched,
    // and the next lines read it back to show that.
    QVERIFY(Settings().Save(Settings::FileName(dir.path())));
    ExtraSettings reread;
    QVERIFY(reread.Load(dir.path()));
    QCOMPARE(reread.IntValue(u"backupskept", 14), 7);
    QCOMPARE(reread.DateValue(u"OverdueDismissed"), QDate(2026, 12, 13));
    QVERIFY(!reread.DateValue(u"Missing").isValid());
  }

  void AnUnwritableFileIsReported() {
    QTemporaryDir dir;
    ExtraSettings extras;
    // The folder does not exist, so Load() succeeds with no file, while the later Save() cannot
    // create the file there.
    QVERIFY(extras.Load(dir.path() + "/no-such-folder"));
    extras.SetValue(u"A", "1");
    QString error;
    QVERIFY(!extras.Save(&error));
    QVERIFY(error.contains("brellum-extras.ini"));
  }
};

QTEST_GUILESS_MAIN(ExtraSettingsTest)
#include "extra_settings_test.moc"

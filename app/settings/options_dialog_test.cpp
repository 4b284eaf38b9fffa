/*
 * Exercises the Options dialog through Qt Test: each slot builds a Harness, which owns a Settings
 * copy and a dialog over it and captures the dialog's message boxes and status messages into lists
 * instead of showing them. Tests find controls by their settings-key object names, change them,
 * send focus-out events or clicks, then close with accept or reject and compare the controls, the
 * in-memory Settings and the file written. Helper functions make solid pictures and write JPEGs
 * through libjpeg for the logo tests. main sets up two offscreen screens before QApplication
 * exists, so the layout test can open the dialog on either.
 */
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <jpeglib.h>

#include "app/main_window.h"
#include "app/settings/image_resample.h"
#include "app/status_panel.h"
#include "app/widgets/message_boxes.h"
#include "app/settings/ini_file.h"
#include "app/settings/option_controls.h"
#include "app/settings/options_dialog.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

using brellum::OptionGrid;
using brellum::OptionList;
using brellum::Settings;
using brellum::TfrmOptions;

namespace {

// Must match the dialog's text exactly, since tests compare whole message lists; kNotANumber
// covers unparsable and non-finite text, kOutOfRange parsable numbers outside 0 to 100.
const QString kNotANumber = QStringLiteral(
    "Not a valid number - only valid numbers between 0 and 100 are allowed!\r\nPlease, correct it!");
const QString kOutOfRange = QStringLiteral("The number is not in range 0 to 100!");

// A single-colour picture, so that resampling or JPEG loss can be checked at a few probe pixels
// against the one colour.
QImage Solid(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Encodes into a libjpeg memory buffer and then writes it out, so the tests control the exact JPEG
// bytes and can patch them; returns false only when the file cannot be opened or fully written.
bool WriteJpeg(const QImage& source, const QString& path) {
  // RGB888 stores three bytes per pixel in R, G, B order, which is what input_components 3 with
  // JCS_RGB expects of each scanline.
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be set in cinfo.err before jpeg_create_compress, which already reports
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates buffer itself and reports its length in size once compression finishes; the
  // buffer is released with free after the file write.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width();
  cinfo.image_height = image.height();
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // A high quality keeps the solid colour within the small tolerance the logo test allows for
  // JPEG.
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines takes non-const rows but only reads them, hence the const_cast on the
    // image's read-only scanline.
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QFile file(path);
  // The write must take every byte; a short write counts as failure.
  const bool ok = file.open(QIODevice::WriteOnly) &&
                  file.write(reinterpret_cast<const char*>(buffer), qint64(size)) == qint64(size);
  std::free(buffer);
  return ok;
}

// Compares each channel separately and ignores alpha; tolerance 1 absorbs rounding in resampling,
// larger values JPEG loss.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A dialog over its own settings whose message boxes and status messages are captured.
struct Harness {
  // Copies the initial settings into its own member before the dialog is built, so the dialog
  // edits this copy and tests can compare it with the original. The handlers capture this, so a
  // Harness must stay where it was built.
  explicit Harness(const Settings& initial = Settings()) : settings(initial) {
    dialog = std::make_unique<TfrmOptions>(settings);
    dialog->OnShowMessage = [this](const QString& text) { messages.append(text); };
    dialog->OnStatusMessage = [this](const QString& text, bool error) {
      statuses.append(text);
      status_errors.append(error);
    };
  }
  template <typename T = QLineEdit>
  T* Get(const QString& name) const {
    return dialog->findChild<T*>(name);
  }
  // Sends a FocusOut straight to the control, which runs the dialog's leave checks without the
  // window having focus; the reason lets tests tell tabbing away from another window taking the
  // focus.
  void Leave(const QString& name, Qt::FocusReason reason = Qt::TabFocusReason) const {
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(Get<QWidget>(name), &event);
  }
  // Buttons are found by object name just like the editing controls.
  void Click(const QString& button) const { Get<QPushButton>(button)->click(); }

  // Declared before dialog, so it exists when the constructor body builds the dialog over it, and
  // is destroyed after the dialog that refers to it.
  Settings settings;
  std::unique_ptr<TfrmOptions> dialog;
  // messages collects OnShowMessage texts; statuses and status_errors are parallel lists filled by
  // OnStatusMessage.
  QStringList messages;
  QStringList statuses;
  QList<bool> status_errors;
};

}  // namespace

class OptionsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Shared by all slots for ini and picture files; fixed names are overwritten by later rows of
  // the same data-driven slot.
  QTemporaryDir dir_;

 private slots:
  // Gives every key a distinct text, then overrides keys whose controls would change or refuse
  // arbitrary text: rates as numbers, the radio group and check boxes as 0 or 1, memos as lines
  // each followed by the separator, the picture and grids in their encoded forms, the starting
  // number as digits.
  void EveryKeyRoundTripsThroughItsControl() {
    Settings custom;
    for (int i = 0; i < Settings::kCount; ++i) custom.SetValue(i, QStringLiteral("Value%1").arg(i));
    const QString sep = QString::fromUtf16(brellum::kIniSeparator);
    const std::pair<const char16_t*, QString> special[] = {
        {u"Edit8", QStringLiteral("VAT")},
        {u"SpinEdit1", QStringLiteral("12.5")},
        {u"Edit9", QStringLiteral("Levy")},
        {u"SpinEdit2", QStringLiteral("3")},
        {u"RadioGroup1", QStringLiteral("1")},
        {u"Memo1", "first" + sep + "second" + sep},
        {u"Memo2", QString()},
        {u"CheckBox1", QStringLiteral("1")},
        {u"Image1", QStringLiteral("3,1,255,65280,16711680,")},
        {u"StringGrid1", brellum::EncodeOptionList({{QStringLiteral("A"), QStringLiteral("B")}, 2})},
        {u"StringGrid2", brellum::EncodeOptionList({{QStringLiteral("X"), QStringLiteral("Y")}, 1})},
        {u"CheckBox2", QStringLiteral("0")},
        {u"CheckBox3", QStringLiteral("0")},
        {u"Edit50", QStringLiteral("2500")},
        {u"SeSkinCheckBox1", QStringLiteral("1")},
    };
    for (const auto& [key, value] : special) custom.SetValue(QStringView(key), value);

    Harness h(custom);
    // Every key must have a control with that object name; a missing one names the key in the
    // failure.
    for (const QString& key : Settings::Keys()) QVERIFY2(h.Get<QWidget>(key), qPrintable(key));
    // Blanking the in-memory copy proves that accept fills each value from its control, not from
    // what was already there.
    for (int i = 0; i < Settings::kCount; ++i) h.settings.SetValue(i, QString());  // must come back from the controls
    const QString path = dir_.filePath(QStringLiteral("roundtrip.ini"));
    h.dialog->SetSettingsPath(path);
    // accept runs the dialog's done, which cleans the tax names, collects the controls and saves
    // to path.
    h.dialog->accept();
    QCOMPARE(h.dialog->result(), int(QDialog::Accepted));
    QVERIFY(h.messages.isEmpty());
    Settings saved;
    // Reloading the file checks the written form as well as the in-memory one.
    QVERIFY(saved.Load(path));
    for (int i = 0; i < Settings::kCount; ++i) {
      QCOMPARE(h.settings.Value(i), custom.Value(i));
      QCOMPARE(saved.Value(i), custom.Value(i));
    }
  }

  // OK writes back what the user left alone exactly as it was read: bytes
  // that are not UTF-8 and values in a form the controls would write
  // differently ("Warranty Policy" without its line marker) stay as they are.
  void OkKeepsTheBytesOfUntouchedValues() {
    const QString path = dir_.filePath(QStringLiteral("foreign.ini"));
    QVERIFY(Settings().Save(path));
    brellum::IniFile ini;
    QVERIFY(ini.Load(path));
    // WriteBytes stores raw bytes, so these lines hold bytes that are not valid UTF-8 and would
    // change if decoded and re-encoded.
    ini.WriteBytes(u"ALL", u"Edit1", "Caf\xe9 \x80");
    ini.WriteBytes(u"ALL", u"Memo2", "Retour \xe9<BRL_INI_Sep.>sous 30 jours");  // no final marker
    ini.WriteBytes(u"ALL", u"StringGrid2", "Poste\xa0<BRL_INI_Sep.>UPS<BRL_INI_Sep.>2<BRL_INI_Sep.>");
    QVERIFY(ini.Save(path));
    // The file's exact bytes before the dialog sees it; an accept with nothing touched must
    // reproduce them byte for byte.
    const QByteArray original = ini.Serialize();
    Settings loaded;
    QVERIFY(loaded.Load(path));

    // Accepting at once means every control still returns what it showed, so each given value is
    // written back unchanged.
    Harness untouched(loaded);
    untouched.dialog->SetSettingsPath(path);
    untouched.dialog->accept();
    QVERIFY(untouched.messages.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    file.close();

    // A value the user edits is written as typed; the others keep their bytes.
    Harness edited(loaded);
    edited.dialog->SetSettingsPath(path);
    edited.Get(QStringLiteral("Edit2"))->setText(QStringLiteral("2 Rue Neuve"));
    edited.Get<QPlainTextEdit>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Garantie"));
    edited.dialog->accept();
    brellum::IniFile after;
    QVERIFY(after.Load(path));
    // The edited save keeps every line in place: same count, and only the two edited keys' lines
    // differ.
    QCOMPARE(after.Lines().size(), ini.Lines().size());
    for (int i = 0; i < ini.Lines().size(); ++i) {
      const QByteArray& line = ini.Lines()[i];
      if (line.startsWith("Edit2=")) {
        QCOMPARE(after.Lines()[i], QByteArray("Edit2=2 Rue Neuve"));
      } else if (line.startsWith("Memo1=")) {
        // The edited memo is written in the controls' form, with a separator after each line,
        // unlike the foreign Memo2 form kept above.
        QCOMPARE(after.Lines()[i], QByteArray("Memo1=Garantie<BRL_INI_Sep.>"));
      } else {
        QCOMPARE(after.Lines()[i], line);
      }
    }
  }

  // Opened from the main window on a small and on a large screen, the dialog
  // lies within the screen, shows every control of every page whole, and
  // leaves the status bar that carries its status messages in sight.
  void FitsTheScreenAndLeavesTheStatusBarInSight_data() {
    QTest::addColumn<QString>("screen_name");
    QTest::addColumn<int>("window_height");  // 0: as the window opens
    // screen_name matches the screen names given in main's configuration file.
    QTest::newRow("1024 x 768") << "small" << 0;
    QTest::newRow("1920 x 1080") << "large" << 0;
    // Centred over a window hardly taller than itself, the dialog moves up.
    QTest::newRow("1024 x 768, low window") << "small" << 480;
  }
  void FitsTheScreenAndLeavesTheStatusBarInSight() {
    QFETCH(QString, screen_name);
    QFETCH(int, window_height);
    // Picks the offscreen screen by name; the window is then centred on its available area and
    // must report that screen.
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
      if (s->name() == screen_name) screen = s;
    }
    QVERIFY(screen);
    QTemporaryDir data;
    QStringList boxes;
    // Any message box the main window raises is recorded and answered No, so none blocks the test;
    // the list must stay empty.
    brellum::SetMessageBoxHandlerForTesting([&boxes](const QString& text, bool) {
      boxes.append(text);
      return brellum::Answer::kNo;
    });
    // Resets the global settings the main window reads, so earlier rows or tests cannot change the
    // dialog's content and layout.
    brellum::AppSettings().ResetToDefaults();
    brellum::TfrmMain window(data.path());
    if (window_height > 0) window.resize(window.width(), window_height);
    window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen(), screen);

    QStringList problems;
    QRect dialog_frame;
    QString status;
    // bnOptions->click below opens the dialog modally and does not return until it closes; this
    // zero timer fires inside that modal loop, where the dialog is the active modal widget. It
    // must end with reject, or click would never return.
    QTimer::singleShot(0, this, [&] {
      auto* options = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
      if (!options) {
        problems << "no dialog";
        return;
      }
      dialog_frame = options->frameGeometry();
      // One of PageControl1's pages is the nested PageControl2, whose pages are walked as well;
      // for plain pages j runs once.
      auto* outer = options->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
      auto* inner = options->findChild<QTabWidget*>(QStringLiteral("PageControl2"));
      for (int i = 0; i < outer->count(); ++i) {
        outer->setCurrentIndex(i);
        for (int j = 0; j < (outer->widget(i) == inner ? inner->count() : 1); ++j) {
          if (outer->widget(i) == inner) inner->setCurrentIndex(j);
          // Lays out the newly shown page before measuring, since layout requests are posted
          // rather than handled at once.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          for (QWidget* w : options->findChildren<QWidget*>()) {
            // Counts editing controls, buttons, tables and labels, but not PictureBox, which is a
            // label subclass and is left out of the check.
            const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTableWidget*>(w) ||
                                 (qobject_cast<QLabel*>(w) && !qobject_cast<brellum::PictureBox*>(w));
            if (!control || !w->isVisible()) continue;
            // A control clipped by its parents or by the dialog's edge has a visible region
            // smaller than its own rectangle.
            if (w->visibleRegion().boundingRect() != w->rect()) {
              problems << QStringLiteral("%1 '%2' on page %3.%4 is cut")
                              .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                              .arg(i + 1)
                              .arg(j + 1);
            }
          }
        }
      }
      // Makes the starting-number check fail with the dialog's own status routing: with no
      // OnStatusMessage handler the text reaches the main window, where it is read from
      // message_panel before the dialog closes.
      QLineEdit* starting = options->findChild<QLineEdit*>(QStringLiteral("Edit50"));
      // Shows the page holding Edit50 so the edit is on the current page when the check runs.
      outer->setCurrentWidget(starting->parentWidget());
      starting->setText(QStringLiteral("12x"));
      QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(starting, &leave);
      status = window.message_panel->text();
      options->reject();
    });
    window.bnOptions->click();
    QCOMPARE(problems, QStringList());
    QCOMPARE(boxes, QStringList());
    // The whole frame, title bar included, must lie within the screen's available area.
    QVERIFY2(screen->availableGeometry().contains(dialog_frame), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                                 .arg(dialog_frame.width())
                                                                                 .arg(dialog_frame.height())
                                                                                 .arg(dialog_frame.x())
                                                                                 .arg(dialog_frame.y())));
    QCOMPARE(status, QStringLiteral("Invalid Starting number! Default value was written!"));
    // The status bar's rectangle in global coordinates, comparable with the dialog's frame
    // geometry.
    const QRect bar(window.sbMain->mapToGlobal(QPoint(0, 0)), window.sbMain->size());
    // The dialog must not cover the status bar, so its status messages stay readable while it is
    // open; the low-window row checks this when centring would overlap.
    QVERIFY2(!dialog_frame.intersects(bar), qPrintable(QStringLiteral("dialog %1 high, bottom %2; status bar at %3")
                                                           .arg(dialog_frame.height())
                                                           .arg(dialog_frame.bottom())
                                                           .arg(bar.top())));
    // Removes the handler so the lambda, which refers to the local boxes list, is never called
    // after this slot returns.
    brellum::SetMessageBoxHandlerForTesting(nullptr);
  }

  // Checks the defaults through the controls rather than through Settings, so header texts and the
  // marked-row display are covered too.
  void DefaultsShowAsExpected() {
    Harness h;
    QCOMPARE(h.Get<QPlainTextEdit>(QStringLiteral("Memo1"))->toPlainText(), QStringLiteral("Warranty Policy"));
    auto* grid = h.Get<OptionGrid>(QStringLiteral("StringGrid1"));
    QCOMPARE(grid->rowCount(), 12);
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Payment type"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Default"));
    QCOMPARE(grid->Text(0, 1), QStringLiteral("Yes"));
    QCOMPARE(h.Get<OptionGrid>(QStringLiteral("StringGrid2"))->horizontalHeaderItem(0)->text(),
             QStringLiteral("Shipping type"));
    QVERIFY(h.Get<QCheckBox>(QStringLiteral("CheckBox2"))->isChecked());
    QVERIFY(!h.Get<QCheckBox>(QStringLiteral("CheckBox1"))->isChecked());
    QCOMPARE(h.dialog->windowTitle(), QStringLiteral("Options"));
  }

  // Cancel must neither collect the controls into memory nor create the settings file, even with a
  // path set.
  void CancelKeepsNothing() {
    Harness h;
    const QString path = dir_.filePath(QStringLiteral("cancel.ini"));
    h.dialog->SetSettingsPath(path);
    h.Get(QStringLiteral("Edit1"))->setText(QStringLiteral("Changed"));
    h.dialog->reject();
    QCOMPARE(h.settings.Value(u"Edit1"), Settings::DefaultValue(0));
    QVERIFY(!QFile::exists(path));
  }

  // A path inside missing folders cannot be opened, so the save fails and reports it in exactly
  // one message box.
  void FailedSaveIsReported() {
    Harness h;
    h.dialog->SetSettingsPath(dir_.filePath(QStringLiteral("no/such/folder/brellum.ini")));
    h.dialog->accept();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages[0].startsWith(QStringLiteral("The settings could not be written")));
  }

  // Each row gives the four controls' texts and the texts expected after closing; a name that
  // cleans to nothing is cleared with its rate, and a cleared first tax takes the second's name
  // and rate.
  void TaxNamesAreCleanedOnClosing_data() {
    QTest::addColumn<QStringList>("typed");     // name1, rate1, name2, rate2
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("accept");
    QTest::newRow("both kept") << QStringList{"GST", "7", "PST", "7.5"} << QStringList{"GST", "7", "PST", "7.5"}
                               << true;
    QTest::newRow("first cleared moves second up")
        << QStringList{"", "7", "PST", "7.5"} << QStringList{"PST", "7.5", "", ""} << true;
    QTest::newRow("blanks and controls removed")
        << QStringList{" G S\tT ", "7", "P\u00ffST", "7.5"} << QStringList{"GST", "7", "PST", "7.5"} << true;
    QTest::newRow("blank second cleared") << QStringList{"GST", "7", "   ", "7.5"} << QStringList{"GST", "7", "", ""}
                                          << true;
    // The first name holds only a removed character and the second is empty, so both clean to
    // nothing and all four controls are cleared.
    QTest::newRow("none left") << QStringList{"\u00ff", "7", "", "7.5"} << QStringList{"", "", "", ""} << true;
    QTest::newRow("also on cancel") << QStringList{"", "7", "PST", "7.5"} << QStringList{"PST", "7.5", "", ""}
                                    << false;
  }
  // Cleaning happens on the controls in either close; only accept stores them, so after reject
  // each key keeps its default in the settings.
  void TaxNamesAreCleanedOnClosing() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    QFETCH(bool, accept);
    Harness h;
    const QString keys[] = {QStringLiteral("Edit8"), QStringLiteral("SpinEdit1"), QStringLiteral("Edit9"),
                            QStringLiteral("SpinEdit2")};
    for (int i = 0; i < 4; ++i) h.Get(keys[i])->setText(typed[i]);
    accept ? h.dialog->accept() : h.dialog->reject();
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(h.Get(keys[i])->text(), expected[i]);
      QCOMPARE(h.settings.Value(keys[i]), accept ? expected[i] : Settings::DefaultValue(Settings::IndexOf(keys[i])));
    }
  }

  // text is typed into the rate while name is in that rate's tax name; an empty message means no
  // box, and without a tax name the rate is not checked at all.
  void RateChecksOnLeaving_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("letters") << "SpinEdit1" << "GST" << "abc" << kNotANumber;
    QTest::newRow("empty") << "SpinEdit1" << "GST" << "" << kNotANumber;
    QTest::newRow("two points") << "SpinEdit1" << "GST" << "1.2.3" << kNotANumber;
    QTest::newRow("above 100") << "SpinEdit1" << "GST" << "100.5" << kOutOfRange;
    QTest::newRow("below 0") << "SpinEdit2" << "PST" << "-1" << kOutOfRange;
    QTest::newRow("not finite") << "SpinEdit2" << "PST" << "nan" << kNotANumber;
    QTest::newRow("second letters") << "SpinEdit2" << "PST" << "x" << kNotANumber;
    QTest::newRow("bounds ok") << "SpinEdit1" << "GST" << "100" << "";
    QTest::newRow("zero ok") << "SpinEdit2" << "PST" << "0" << "";
    QTest::newRow("fraction ok") << "SpinEdit2" << "PST" << "7.25" << "";
    QTest::newRow("no name, no check") << "SpinEdit1" << "" << "abc" << "";
  }
  // The first Leave, with ActiveWindowFocusReason, must raise nothing; only the second, a tab
  // away, runs the check.
  void RateChecksOnLeaving() {
    QFETCH(QString, rate);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Harness h;
    h.Get(rate == u"SpinEdit1" ? QStringLiteral("Edit8") : QStringLiteral("Edit9"))->setText(name);
    h.Get(rate)->setText(text);
    h.Leave(rate, Qt::ActiveWindowFocusReason);  // another window taking the focus is no leaving
    QVERIFY(h.messages.isEmpty());
    h.Leave(rate);
    QCOMPARE(h.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(h.Get(rate)->text(), text);  // the text stays for the user to correct
  }

  // Needs a shown, active window because real focus changes are tested here, not synthetic focus
  // events.
  void FocusReturnsToAWrongRate() {
    Harness h;
    h.dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(h.dialog.get()));
    auto* page = h.Get<QTabWidget>(QStringLiteral("PageControl1"));
    page->setCurrentIndex(1);
    QLineEdit* rate = h.Get(QStringLiteral("SpinEdit1"));
    rate->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(rate->hasFocus());
    // 250 is above 100, so leaving raises kOutOfRange and the focus is sent back.
    rate->setText(QStringLiteral("250"));
    h.Get(QStringLiteral("SpinEdit2"))->setText(QStringLiteral("bad"));  // not checked while returning
    // Moving the focus to SpinEdit2 gives one message, for the first rate only, because the edit
    // losing the focus while it is returned is not checked.
    h.Get(QStringLiteral("SpinEdit2"))->setFocus(Qt::TabFocusReason);
    QCOMPARE(h.messages, QStringList{kOutOfRange});
    QTRY_VERIFY(rate->hasFocus());
    // Switching pages away from the wrong rate brings its page back.
    page->setCurrentIndex(0);
    // The page switch counts as leaving the wrong rate again, so a second message is shown.
    QCOMPARE(h.messages.size(), 2);
    QTRY_COMPARE(page->currentIndex(), 1);
    QTRY_VERIFY(rate->hasFocus());
    h.dialog->reject();
  }

  // Typed one key at a time: the first rate keeps digits and points, the starting number only
  // digits, the second rate has no filter. For example 1a2.b3,- keeps 1, 2, point and 3 and gives
  // 12.3.
  void TypedCharacterFilters_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first rate") << "SpinEdit1" << "1a2.b3,-" << "12.3";
    QTest::newRow("second rate unfiltered") << "SpinEdit2" << "1a,5" << "1a,5";
    QTest::newRow("starting number") << "Edit50" << "12.3x4-" << "1234";
  }
  void TypedCharacterFilters() {
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Harness h;
    QLineEdit* edit = h.Get(key);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), expected);
    // Backspace is a typed character too: the filtered edits discard it.
    const bool filtered = key != u"SpinEdit2";
    QTest::keyClick(edit, Qt::Key_Backspace);
    // For the unfiltered rate Backspace removes the last character: 1a,5 becomes 1a,.
    QCOMPARE(edit->text(), filtered ? expected : expected.chopped(1));
    // Editing keys that type nothing still work.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Home then Delete removes the first character: 12.3 becomes 2.3 and 1a, becomes a,.
    QCOMPARE(edit->text(), (filtered ? expected : expected.chopped(1)).mid(1));
  }

  // Empty, overflowing or non-digit text, which typing cannot give but setText can, is expected to
  // come back as 2500 with one error status and no message box; valid digits stay without any
  // status.
  void StartingNumberCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "2500";
    QTest::newRow("too large") << "99999999999" << "2500";
    QTest::newRow("pasted letters") << "12ab" << "2500";
    QTest::newRow("valid") << "1234" << "1234";
  }
  void StartingNumberCheck() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    Settings stored;
    stored.SetValue(u"Edit50", QStringLiteral("2500"));
    Harness h(stored);
    h.Get(QStringLiteral("Edit50"))->setText(text);
    h.Leave(QStringLiteral("Edit50"));
    QCOMPARE(h.Get(QStringLiteral("Edit50"))->text(), expected);
    if (expected == text) {
      QVERIFY(h.statuses.isEmpty());
    } else {
      QCOMPARE(h.statuses, QStringList{"Invalid Starting number! Default value was written!"});
      QCOMPARE(h.status_errors, QList<bool>{true});
    }
    QVERIFY(h.messages.isEmpty());
  }

  // Removing follows the current row; the last remaining row cannot be removed and the attempt
  // only shows a message.
  void OptionListRemoval() {
    Harness h;
    auto* grid = h.Get<OptionGrid>(QStringLiteral("StringGrid1"));
    grid->setCurrentCell(0, 0);
    h.Click(QStringLiteral("bnRemovePayment"));  // removes "Cash", the marked row
    QCOMPARE(grid->Text(0, 0), QStringLiteral("Check"));
    // default_row counts from 1 with 0 for none: removing the marked row Cash leaves no row
    // marked.
    QCOMPARE(grid->Options().default_row, 0);
    grid->setCurrentCell(5, 0);
    h.Click(QStringLiteral("bnRemovePayment"));  // rows below move up
    QCOMPARE(grid->Text(5, 0), QStringLiteral("Dinner's Club"));
    while (grid->rowCount() > 1) h.Click(QStringLiteral("bnRemovePayment"));
    QVERIFY(h.messages.isEmpty());
    h.Click(QStringLiteral("bnRemovePayment"));
    QCOMPARE(h.messages, QStringList{"You must leave at least one option!"});
    QCOMPARE(grid->rowCount(), 1);

    // The shipping list has its own button and the same rule, adding a second message.
    auto* shipping = h.Get<OptionGrid>(QStringLiteral("StringGrid2"));
    while (shipping->rowCount() > 1) h.Click(QStringLiteral("bnRemoveShipping"));
    h.Click(QStringLiteral("bnRemoveShipping"));
    QCOMPARE(h.messages.size(), 2);
    QCOMPARE(shipping->rowCount(), 1);
  }

  void OptionListAddAndMark() {
    Harness h;
    h.dialog->show();
    auto* grid = h.Get<OptionGrid>(QStringLiteral("StringGrid1"));
    QLineEdit* entry = h.Get(QStringLiteral("StringGrid1Entry"));
    auto* add = h.Get<QPushButton>(QStringLiteral("bnAddPayment"));
    // The Add button is enabled only while the entry holds text, and adding clears the entry
    // again.
    QVERIFY(!add->isEnabled());
    entry->setText(QStringLiteral("Bitcoin"));
    QVERIFY(add->isEnabled());
    add->click();
    QCOMPARE(grid->rowCount(), 13);
    QCOMPARE(grid->Text(12, 0), QStringLiteral("Bitcoin"));
    QVERIFY(entry->text().isEmpty());
    QVERIFY(!add->isEnabled());

    grid->setCurrentCell(12, 0);
    // Marking row 12 clears the Yes from row 0 and stores 13, one more than the row index.
    h.Click(QStringLiteral("bnMarkDefault"));
    QCOMPARE(grid->Text(0, 1), QString());
    QCOMPARE(grid->Options().default_row, 13);

    // An empty only row is filled rather than followed by a new one.
    grid->SetOptions(OptionList{});
    QCOMPARE(grid->rowCount(), 1);
    entry->setText(QStringLiteral("Cash"));
    add->click();
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->Text(0, 0), QStringLiteral("Cash"));
    h.dialog->accept();
    // Stored with nothing marked, since the filled row was added to an empty list without marking.
    QCOMPARE(brellum::DecodeOptionList(h.settings.Value(u"StringGrid1")), (OptionList{{"Cash"}, 0}));
  }

  void ResetButtons() {
    Harness h;
    for (const char* key : {"Edit1", "Edit12", "Edit33", "Edit34", "Edit47"}) {
      h.Get(QString::fromLatin1(key))->setText(QStringLiteral("changed"));
    }
    h.Get(QStringLiteral("Edit8"))->setText(QStringLiteral("VAT"));
    h.Get<OptionGrid>(QStringLiteral("StringGrid1"))->SetOptions({{"one"}, 1});
    h.Get<OptionGrid>(QStringLiteral("StringGrid2"))->SetOptions({{"two"}, 1});

    // Each reset button restores only its own group: Labels resets Edit12 and Edit33 but not
    // Edit34 or Edit1, Terms resets Edit34 and Edit47, Payment leaves the shipping grid alone.
    h.Click(QStringLiteral("bnResetLabels"));
    QCOMPARE(h.Get(QStringLiteral("Edit12"))->text(), QStringLiteral("Invoice No."));
    QCOMPARE(h.Get(QStringLiteral("Edit33"))->text(), QStringLiteral("TOTAL"));
    QCOMPARE(h.Get(QStringLiteral("Edit34"))->text(), QStringLiteral("changed"));
    // The captions are refreshed from the current tax name, so they show VAT although Edit8 was
    // only set, never left.
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax1Column"))->text(), QStringLiteral("VAT"));
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax1Summary"))->text(), QStringLiteral("VAT"));
    h.Click(QStringLiteral("bnResetTerms"));
    QCOMPARE(h.Get(QStringLiteral("Edit34"))->text(), QStringLiteral("Invoice"));
    QCOMPARE(h.Get(QStringLiteral("Edit47"))->text(), QStringLiteral("days"));
    h.Click(QStringLiteral("bnResetPayment"));
    QCOMPARE(h.Get<OptionGrid>(QStringLiteral("StringGrid2"))->rowCount(), 1);
    h.Click(QStringLiteral("bnResetShipping"));
    QCOMPARE(h.Get(QStringLiteral("Edit1"))->text(), QStringLiteral("changed"));
    QCOMPARE(h.settings.Value(u"Edit12"), QStringLiteral("Invoice No."));  // memory waits for OK
    h.dialog->accept();
    // Indexes 51 and 52 are the two grids' positions among the settings; after both resets OK
    // stores their default encodings.
    QCOMPARE(h.settings.Value(u"StringGrid1"), Settings::DefaultValue(51));
    QCOMPARE(h.settings.Value(u"StringGrid2"), Settings::DefaultValue(52));
  }

  // Captions change only when Edit9 is left; the first tax's captions stay as they were.
  void TaxCaptionsFollowNames() {
    Harness h;
    h.dialog->show();
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax2Column"))->text(), QStringLiteral("PST"));
    h.Get(QStringLiteral("Edit9"))->setText(QStringLiteral("HST"));
    h.Leave(QStringLiteral("Edit9"));
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax2Column"))->text(), QStringLiteral("HST"));
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax2Summary"))->text(), QStringLiteral("HST"));
    QCOMPARE(h.Get<QLabel>(QStringLiteral("lTax1Column"))->text(), QStringLiteral("GST"));
    h.dialog->reject();
  }

  // changed follows YearOptionChanged: a switch either way counts, a new year counts only while
  // on. Since on with 2004 counts as unchanged, the rows imply the year shown by default is 2004.
  void YearOptionChange_data() {
    QTest::addColumn<bool>("was_on");
    QTest::addColumn<bool>("now_on");
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("changed");
    QTest::newRow("off, year typed") << false << false << "2010" << false;
    QTest::newRow("switched on") << false << true << "2004" << true;
    QTest::newRow("on, year changed") << true << true << "2010" << true;
    QTest::newRow("on, same year") << true << true << "2004" << false;
    QTest::newRow("switched off") << true << false << "2004" << true;
  }
  void YearOptionChange() {
    QFETCH(bool, was_on);
    QFETCH(bool, now_on);
    QFETCH(QString, year);
    QFETCH(bool, changed);
    Settings stored;
    stored.SetValue(u"SeSkinCheckBox1", was_on ? QStringLiteral("1") : QStringLiteral("0"));
    Harness h(stored);
    h.Get<QCheckBox>(QStringLiteral("SeSkinCheckBox1"))->setChecked(now_on);
    h.Get(QStringLiteral("SeSkinEdit1"))->setText(year);
    h.dialog->accept();
    QCOMPARE(h.dialog->YearOptionChanged(), changed);
  }

  // stored is the size after fitting into 150 x 100 with the aspect kept: 300 x 150 halves to 150
  // x 75, 100 x 400 quarters to 25 x 100; smaller pictures are not enlarged. Mixed-case extensions
  // show the kind is chosen case-insensitively.
  void LogoIsFittedAndStored_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("stored");
    QTest::newRow("wide bmp") << "wide.bmp" << QSize(300, 150) << QSize(150, 75);
    QTest::newRow("small bmp") << "small.BMP" << QSize(120, 90) << QSize(120, 90);
    QTest::newRow("wide jpeg") << "wide.jpg" << QSize(300, 150) << QSize(150, 75);
    QTest::newRow("tall jfif") << "tall.JFIF" << QSize(100, 400) << QSize(25, 100);
    QTest::newRow("small jpeg") << "small.jpeg" << QSize(120, 90) << QSize(120, 90);
  }
  void LogoIsFittedAndStored() {
    QFETCH(QString, file);
    QFETCH(QSize, source);
    QFETCH(QSize, stored);
    const QRgb colour = qRgb(200, 120, 40);
    const QString path = dir_.filePath(file);
    const QImage image = Solid(source.width(), source.height(), colour);
    // Any name not ending in bmp is written as JPEG, covering jpg, jpeg and JFIF.
    const bool jpeg = !file.endsWith(QStringLiteral("bmp"), Qt::CaseInsensitive);
    QVERIFY(jpeg ? WriteJpeg(image, path) : image.save(path, "BMP"));
    Harness h;
    QVERIFY(h.dialog->LoadPictureFile(path));
    h.dialog->accept();
    // DecodePicture turns the stored Image1 text back into an image, so this checks what OK
    // stored, not just what the dialog showed.
    const QImage logo = brellum::DecodePicture(h.settings.Value(u"Image1"));
    QCOMPARE(logo.size(), stored);
    const QPoint probes[] = {{0, 0}, {stored.width() / 2, stored.height() / 2},
                             {stored.width() - 1, stored.height() - 1}};
    // Corners and centre must keep the colour; JPEG may drift up to 4 per channel, BMP only by
    // resampling rounding.
    for (QPoint p : probes) QVERIFY(Near(logo.pixel(p), colour, jpeg ? 4 : 1));
    // An unscaled BMP must come through pixel for pixel.
    if (!jpeg && stored == source) QCOMPARE(logo, image);
  }

  void LogoOtherCases() {
    Settings stored;
    stored.SetValue(u"Image1", QStringLiteral("1,1,255,"));
    Harness h(stored);
    const QString bad = dir_.filePath(QStringLiteral("broken.jpg"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a jpeg at all");
    file.close();
    // Undecodable bytes and a missing file each fail with one message and leave the shown logo in
    // place.
    QVERIFY(!h.dialog->LoadPictureFile(bad));
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(!h.dialog->LoadPictureFile(dir_.filePath(QStringLiteral("missing.bmp"))));
    QCOMPARE(h.messages.size(), 2);
    h.dialog->accept();
    QCOMPARE(h.settings.Value(u"Image1"), QStringLiteral("1,1,255,"));  // a failed load keeps the logo

    Harness other(stored);
    // logo.png does not exist, yet loading succeeds: an unknown extension gives the empty picture,
    // stored as 0,0, without the file being needed.
    QVERIFY(other.dialog->LoadPictureFile(dir_.filePath(QStringLiteral("logo.png"))));  // unknown kind: empty
    other.dialog->accept();
    QCOMPARE(other.settings.Value(u"Image1"), QStringLiteral("0,0,"));

    Harness cleared(stored);
    // The clear button stores the same empty picture form.
    cleared.Click(QStringLiteral("bnClearPicture"));
    cleared.dialog->accept();
    QCOMPARE(cleared.settings.Value(u"Image1"), QStringLiteral("0,0,"));
  }

  // Both damaged files come from one valid 64 x 48 JPEG, so only the patched or cut part differs.
  void HugeOrDamagedLogoIsReported() {
    Settings stored;
    stored.SetValue(u"Image1", QStringLiteral("1,1,255,"));
    Harness h(stored);
    const QString clean = dir_.filePath(QStringLiteral("clean.jpg"));
    QVERIFY(WriteJpeg(Solid(64, 48, qRgb(10, 200, 30)), clean));
    QFile file(clean);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    auto write = [this](const QString& name, const QByteArray& data) {
      QFile out(dir_.filePath(name));
      return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
    };

    // A frame header claiming 20000 x 20000 pixels: refused, the logo stays.
    QByteArray bomb = bytes;
    // The JPEG standard places two length bytes and one precision byte after the baseline frame
    // marker, then height and width, hence the four size bytes at sof + 5.
    const qsizetype sof = bomb.indexOf("\xff\xc0");
    QVERIFY(sof > 0);
    bomb.replace(sof + 5, 4, QByteArray("\x4e\x20\x4e\x20", 4));
    QVERIFY(write(QStringLiteral("bomb.jpg"), bomb));
    QVERIFY(!h.dialog->LoadPictureFile(dir_.filePath(QStringLiteral("bomb.jpg"))));
    QCOMPARE(h.messages.size(), 1);
    // Refused from the header's claimed size, with the file name and that size in the message.
    QVERIFY2(h.messages[0].startsWith(QStringLiteral("The picture bomb.jpg was not loaded: it is 20000 x 20000 pixels")),
             qPrintable(h.messages[0]));

    // Cut short: shown as far as it goes, with libjpeg's warning.
    const qsizetype scan = bytes.indexOf("\xff\xda");
    // Cuts halfway through the data after the start-of-scan marker, so the header stays whole and
    // only pixel data is missing.
    QVERIFY(write(QStringLiteral("cut.jpg"), bytes.left(scan + (bytes.size() - scan) / 2)));
    // A truncated file still decodes, so loading succeeds and the message lists libjpeg's warning.
    QVERIFY(h.dialog->LoadPictureFile(dir_.filePath(QStringLiteral("cut.jpg"))));
    QCOMPARE(h.messages.size(), 2);
    QVERIFY2(h.messages[1].startsWith(QStringLiteral("The picture cut.jpg is damaged")) &&
                 h.messages[1].contains(QStringLiteral("Premature end of JPEG file")),
             qPrintable(h.messages[1]));
    h.dialog->accept();
    // The partly decoded picture keeps the header's size; 64 x 48 already fits and is not scaled.
    QCOMPARE(brellum::DecodePicture(h.settings.Value(u"Image1")).size(), QSize(64, 48));
  }

  // Both sides scale by min(150 / w, 100 / h) and the results are expected truncated: 301 x 100
  // gives 150 x 49.8, kept as 49, and 151 x 100 gives 150 x 99.3, kept as 99. A height scaling
  // below one, 3000 x 1, stays 1.
  void FitLogoSize_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("twice too wide") << QSize(300, 150) << QSize(150, 75);
    QTest::newRow("fits") << QSize(120, 90) << QSize(120, 90);
    QTest::newRow("exact box") << QSize(150, 100) << QSize(150, 100);
    QTest::newRow("height decides") << QSize(200, 400) << QSize(50, 100);
    QTest::newRow("odd width") << QSize(301, 100) << QSize(150, 49);
    QTest::newRow("one over") << QSize(151, 100) << QSize(150, 99);
    QTest::newRow("sliver") << QSize(3000, 1) << QSize(150, 1);
  }
  void FitLogoSize() {
    QFETCH(QSize, source);
    QFETCH(QSize, fitted);
    QCOMPARE(brellum::FitLogoSize(source), fitted);
  }

  // Going from 2 to 3 pixels puts end samples on end pixels, so the middle falls halfway: 127.5,
  // rounded to 128.
  void HermiteResampling() {
    // End pixels map onto end pixels, the middle is the even blend.
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage three = brellum::ResampleHermite(two, 3, 1);
    QCOMPARE(three.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(three.pixel(1, 0), qRgb(128, 128, 128));
    QCOMPARE(three.pixel(2, 0), qRgb(255, 255, 255));

    // A flat picture stays flat at any scale, borders included.
    const QSize sizes[][2] = {{{300, 150}, {150, 75}}, {{7, 5}, {20, 13}}, {{1, 9}, {4, 3}}, {{640, 480}, {133, 100}}};
    for (const auto& [from, to] : sizes) {
      const QImage out = brellum::ResampleHermite(Solid(from.width(), from.height(), qRgb(90, 160, 230)),
                                                  to.width(), to.height());
      QCOMPARE(out.size(), to);
      for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x) QVERIFY(Near(out.pixel(x, y), qRgb(90, 160, 230), 2));
    }

    // An empty source is rejected by exception with this exact text rather than by an empty
    // result.
    bool refused = false;
    try {
      brellum::ResampleHermite(QImage(), 10, 10);
    } catch (const std::invalid_argument& e) {
      refused = QString::fromLatin1(e.what()) == u"Source bitmap too small";
    }
    QVERIFY(refused);
  }
};

// The offscreen platform reads its screens from the JSON file named in QT_QPA_PLATFORM; the
// variable must be set before QApplication loads the plugin, and config_dir, declared first,
// outlives the application.
int main(int argc, char* argv[]) {
  // Two screens side by side: the smallest the program supports and a common
  // large one, where the dialog once grew taller than the main window.
  QTemporaryDir config_dir;
  const QString config = config_dir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  // Without the configuration file the screens cannot be set up, so the process ends with 1 before
  // any test runs.
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(R"({"screens": [
      {"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "dpr": 1},
      {"name": "large", "x": 1024, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})");
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  OptionsDialogTest test;
  // qExec runs every private slot, calling each _data slot first to supply its test's rows.
  return QTest::qExec(&test, argc, argv);
}
#include "options_dialog_test.moc"

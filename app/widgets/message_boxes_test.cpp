/*
 * Tests the message boxes by letting each box start its own modal loop. A zero-delay timer, queued
 * before the call, then reads the active modal box and answers it with a key click. Clearing the
 * testing handler before each test makes the real boxes show. The checks cover centring on the
 * primary screen for different parents and texts, the change of CRLF to LF, Yes and No by their
 * letters, and Enter giving the default answer.
 */
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/widgets/message_boxes.h"

using brellum::Answer;
using brellum::QuestionStyle;

namespace {

// What the timer saw of the box before answering it; shown stays false if no modal box was found.
struct Seen {
  QRect frame;
  QString text;
  bool shown = false;
};

// Once the box runs its own loop, notes where it is and answers it with
// `key`, as a person at the keyboard would.
void AnswerWhenShown(Seen* seen, Qt::Key key) {
  // A zero-delay timer fires only once control reaches an event loop, here the box's exec() loop,
  // since the timer is queued just before the call.
  QTimer::singleShot(0, qApp, [seen, key] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Returning here leaves seen->shown false, so the test's check on it fails.
    if (!box) return;
    seen->shown = box->isVisible();
    seen->frame = box->frameGeometry();
    seen->text = box->text();
    QTest::keyClick(box, key);
  });
}

}  // namespace

class MessageBoxesTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test shows real boxes, even if an earlier test installed a handler.
  void init() { brellum::SetMessageBoxHandlerForTesting(nullptr); }

  // Start-up shows its messages before the main window is on screen: the box
  // is centred on the screen whatever its parent, and whatever its text's size.
  void BoxesAreCentredOnTheScreen_data() {
    QTest::addColumn<int>("parent");  // 0 none, 1 hidden window, 2 shown window in a corner
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("question");
    QTest::newRow("no parent, short") << 0 << "Short." << false;
    QTest::newRow("hidden parent, long")
        << 1 << QString("The settings could not be read from a file with a rather long name. ").repeated(4) << false;
    QTest::newRow("shown parent, lines") << 2 << "First line\r\nSecond line\r\nThird line" << false;
    QTest::newRow("question") << 2 << "Delete the record?" << true;
  }
  void BoxesAreCentredOnTheScreen() {
    QFETCH(int, parent);
    QFETCH(QString, text);
    QFETCH(bool, question);
    QWidget window;
    window.setGeometry(10, 10, 300, 200);
    // Only case 2 shows the window; in case 1 it stays hidden, so the box must fall back to the
    // primary screen.
    if (parent == 2) window.show();
    Seen seen;
    // Escape is the question's escape button and answers No; Return closes the plain message
    // through its OK button.
    AnswerWhenShown(&seen, question ? Qt::Key_Escape : Qt::Key_Return);
    QWidget* owner = parent == 0 ? nullptr : &window;
    if (question) {
      QCOMPARE(brellum::AskQuestion(owner, text, QuestionStyle::kConfirmation), Answer::kNo);
    } else {
      brellum::ShowMessageBox(owner, text);
    }
    QVERIFY(seen.shown);
    // The box's text must have every CRLF turned into LF.
    QCOMPARE(seen.text, QString(text).replace("\r\n", "\n"));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows two pixels of rounding between the frame's centre and the centre of the screen's
    // available area.
    QVERIFY2((seen.frame.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4, screen centre %5,%6")
                            .arg(seen.frame.x())
                            .arg(seen.frame.y())
                            .arg(seen.frame.width())
                            .arg(seen.frame.height())
                            .arg(centre.x())
                            .arg(centre.y())));
  }

  void QuestionsAnswerYesOnlyByYes() {
    Seen seen;
    AnswerWhenShown(&seen, Qt::Key_Y);
    QCOMPARE(brellum::AskQuestion(nullptr, QStringLiteral("Go on?"), QuestionStyle::kWarning), Answer::kYes);
    // seen is reused, and the second timer overwrites it.
    AnswerWhenShown(&seen, Qt::Key_N);
    QCOMPARE(brellum::AskQuestion(nullptr, QStringLiteral("Go on?"), QuestionStyle::kWarning), Answer::kNo);
  }

  void EnterGivesTheDefaultAnswer_data() {
    QTest::addColumn<Answer>("answer");
    QTest::newRow("Yes") << Answer::kYes;
    QTest::newRow("No") << Answer::kNo;
  }
  void EnterGivesTheDefaultAnswer() {
    QFETCH(Answer, answer);
    Seen seen;
    AnswerWhenShown(&seen, Qt::Key_Return);
    // Return must give the default passed in, both for kYes and for kNo.
    QCOMPARE(brellum::AskQuestion(nullptr, QStringLiteral("Change it?"), QuestionStyle::kWarning, answer), answer);
    QVERIFY(seen.shown);
  }
};

int main(int argc, char* argv[]) {
  // Uses the offscreen platform unless another is already chosen, so the test runs without a
  // display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MessageBoxesTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "message_boxes_test.moc"

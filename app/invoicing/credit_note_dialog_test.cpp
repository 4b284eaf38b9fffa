/*
 * Drives the credit note dialog by keys, with every message box captured as text and answered No,
 * so refusals can be counted and read without a person. The data-driven case builds a two-line
 * invoice, unticks the first line, moves to the second, may type a quantity and presses Return,
 * then checks whether the dialog closed, how many messages came, and which line and quantity were
 * chosen. The other case shows that unticking the only line is refused, and that ticking it again
 * credits its whole quantity. init installs the capture before each test and cleanup removes it.
 */
#include "app/invoicing/credit_note_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "app/widgets/message_boxes.h"

using brellum::CreditNoteDialog;
using brellum::LineRecord;
using brellum::Money;

class CreditNoteDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    messages_.clear();
    // Each message is recorded and answered No, so a refusal leaves the dialog open instead of
    // waiting on a person.
    brellum::SetMessageBoxHandlerForTesting([this](const QString& text, bool) {
      messages_.append(text);
      return brellum::Answer::kNo;
    });
  }
  void cleanup() { brellum::SetMessageBoxHandlerForTesting(nullptr); }
  void quantities_data();
  void quantities();
  void nothingTickedIsRefused();

 private:
  QStringList messages_;
};

void CreditNoteDialogTest::quantities_data() {
  QTest::addColumn<QString>("invoiced");
  QTest::addColumn<QString>("typed");  // empty: keep what is offered
  QTest::addColumn<bool>("accepted");
  QTest::newRow("all of it, as offered") << "3" << "" << true;
  QTest::newRow("part") << "3" << "1.5" << true;
  QTest::newRow("more than invoiced") << "3" << "4" << false;
  QTest::newRow("nothing") << "3" << "0" << false;
  QTest::newRow("other sign") << "3" << "-1" << false;
  QTest::newRow("not a number") << "3" << "two" << false;
  // A discount line is invoiced with a negative quantity; crediting it in its own sign is
  // accepted, and a positive quantity for it is refused.
  QTest::newRow("a discount line in its sign") << "-1" << "-1" << true;
  QTest::newRow("a discount line turned round") << "-1" << "1" << false;
}

void CreditNoteDialogTest::quantities() {
  QFETCH(QString, invoiced);
  QFETCH(QString, typed);
  QFETCH(bool, accepted);
  std::vector<LineRecord> lines(2);
  lines[0].description = "Rope";
  lines[0].quantity = Money::Parse("2");
  lines[1].description = "Shackle";
  lines[1].quantity = Money::Parse(invoiced.toStdString());
  CreditNoteDialog dialog("1000", lines);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Rope stays with the customer; the second line gets the typed quantity.
  QTest::keyClick(dialog.Table(), Qt::Key_Space);
  QTest::keyClick(dialog.Table(), Qt::Key_Down);
  // The box shows the invoiced quantity in the same text it was parsed from, for example "3" or
  // "-1".
  QCOMPARE(dialog.QuantityEdit()->text(), invoiced);
  if (!typed.isEmpty()) {
    dialog.QuantityEdit()->selectAll();
    QTest::keyClicks(dialog.QuantityEdit(), typed);
  }
  // Return in the quantity box reaches the dialog's accept, which either closes it or shows
  // exactly one message.
  QTest::keyClick(dialog.QuantityEdit(), Qt::Key_Return);
  QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
  QCOMPARE(messages_.size(), accepted ? 0 : 1);
  if (!accepted) {
    // A refused quantity keeps the dialog open so that it can be corrected.
    QVERIFY(dialog.isVisible());
    return;
  }
  const std::vector<brellum::IssueStore::CreditLine> chosen = dialog.Chosen();
  QCOMPARE(chosen.size(), size_t(1));
  QCOMPARE(chosen[0].line.description, QString("Shackle"));
  // With nothing typed, the offered full quantity is credited; for example the "part" row expects
  // 1.5 of the 3 invoiced.
  QCOMPARE(chosen[0].quantity, *Money::Parse((typed.isEmpty() ? invoiced : typed).toStdString()));
}

void CreditNoteDialogTest::nothingTickedIsRefused() {
  std::vector<LineRecord> lines(1);
  lines[0].description = "Rope";
  lines[0].quantity = Money::Parse("2");
  CreditNoteDialog dialog("1000", lines);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QTest::keyClick(dialog.Table(), Qt::Key_Space);
  // With the only line unticked, Return is refused with one message.
  QTest::keyClick(dialog.Table(), Qt::Key_Return);
  QCOMPARE(messages_, QStringList{"Tick at least one line to credit."});
  QVERIFY(dialog.isVisible());
  // Ticked again, the whole line goes.
  QTest::keyClick(dialog.Table(), Qt::Key_Space);
  QTest::keyClick(dialog.Table(), Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.Chosen().size(), size_t(1));
  // Nothing was typed, so the full invoiced quantity of 2 is credited.
  QCOMPARE(dialog.Chosen()[0].quantity, Money::FromInt(2));
}

QTEST_MAIN(CreditNoteDialogTest)
#include "credit_note_dialog_test.moc"

/*
 * Checks ReadTypedDate in a data table: the two-digit year window, leap days, month names and
 * numbers, and text that is not a date. Then it drives a shown picker by keyboard. It commits
 * typed text with Tab and Return, then picks a day from the calendar, while QSignalSpy counts
 * dateEdited.
 */
#include "app/widgets/date_picker.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTest>

using brellum::DatePicker;

class DatePickerTest : public QObject {
  Q_OBJECT

 private slots:
  void typedDates_data();
  void typedDates();
  void typingAndTheCalendar();
};

void DatePickerTest::typedDates_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QDate>("date");  // invalid: refused
  QTest::newRow("two-digit year after 2000") << "05-Mar-04" << QDate(2004, 3, 5);
  // These two rows pin the ends of the two-digit year window: 49 gives 2049 and 50 gives 1950.
  QTest::newRow("last year of the window") << "31-Dec-49" << QDate(2049, 12, 31);
  QTest::newRow("first year of the window") << "01-Jan-50" << QDate(1950, 1, 1);
  QTest::newRow("four digits as typed") << "05-Mar-1904" << QDate(1904, 3, 5);
  QTest::newRow("month in any case") << "7-oct-2026" << QDate(2026, 10, 7);
  QTest::newRow("month as a number") << "29/02/2024" << QDate(2024, 2, 29);
  QTest::newRow("blanks around") << " 01.12.99 " << QDate(1999, 12, 1);
  QTest::newRow("no leap day in 1950") << "29-Feb-50" << QDate();
  QTest::newRow("no 31 April") << "31-Apr-26" << QDate();
  QTest::newRow("month 13") << "01-13-2026" << QDate();
  QTest::newRow("unknown month") << "01-Mai-2026" << QDate();
  // Fails the pattern, which wants two to four year digits.
  QTest::newRow("one-digit year") << "01-Jan-4" << QDate();
  QTest::newRow("empty") << "" << QDate();
  QTest::newRow("words") << "tomorrow" << QDate();
}

void DatePickerTest::typedDates() {
  QFETCH(QString, typed);
  QFETCH(QDate, date);
  const std::optional<QDate> read = brellum::ReadTypedDate(typed);
  // value_or maps a refusal to an invalid date, so one column covers both outcomes.
  QCOMPARE(read.value_or(QDate()), date);
}

void DatePickerTest::typingAndTheCalendar() {
  QWidget window;
  auto* picker = new DatePicker(&window);
  // A second field gives Tab somewhere to go, so the picker loses focus and finishes editing.
  auto* other = new QLineEdit(&window);
  other->move(0, 40);
  window.show();
  // Focus and key clicks need the window to be shown and exposed.
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy edited(picker, &DatePicker::dateEdited);
  picker->SetDate(QDate(2024, 3, 5));
  QCOMPARE(picker->text(), QString("05-Mar-2024"));
  // SetDate does not count as an edit.
  QCOMPARE(edited.count(), 0);

  picker->setFocus();
  picker->selectAll();
  QTest::keyClicks(picker, "31-Dec-49");
  QTest::keyClick(picker, Qt::Key_Tab);
  QCOMPARE(picker->Date(), QDate(2049, 12, 31));
  QCOMPARE(picker->text(), QString("31-Dec-2049"));
  QCOMPARE(edited.count(), 1);

  // An impossible date leaves the date as it was.
  picker->setFocus();
  picker->selectAll();
  QTest::keyClicks(picker, "29-Feb-50");
  // Return finishes editing without moving focus; the refused text is replaced by the last date.
  QTest::keyClick(picker, Qt::Key_Return);
  QCOMPARE(picker->Date(), QDate(2049, 12, 31));
  QCOMPARE(picker->text(), QString("31-Dec-2049"));
  QCOMPARE(edited.count(), 1);

  // Alt+Down drops the calendar with week numbers; Enter takes its day.
  QTest::keyClick(picker, Qt::Key_Down, Qt::AltModifier);
  auto* calendar = picker->findChild<QCalendarWidget*>();
  QVERIFY(calendar && calendar->isVisible());
  QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
  QCOMPARE(calendar->selectedDate(), QDate(2049, 12, 31));
  // The popup gave focus to a widget inside the calendar, so the keys go there.
  QWidget* grid = QApplication::focusWidget();
  QVERIFY(grid);
  // Left moves the selection from 31 to 30 December; Return then activates that day.
  QTest::keyClick(grid, Qt::Key_Left);
  QTest::keyClick(grid, Qt::Key_Return);
  QVERIFY(!calendar->isVisible());
  QCOMPARE(picker->Date(), QDate(2049, 12, 30));
  QCOMPARE(edited.count(), 2);
}

QTEST_MAIN(DatePickerTest)
#include "date_picker_test.moc"

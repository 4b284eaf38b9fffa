/*
 * Tests that seed a temporary data folder, open the main window over it and drive it by keys,
 * mnemonics and filter labels. They then compare grid rows read through GridRows, the questions
 * asked, and the settings stored. Window setup, the prepared answers to questions and the recorded
 * questions come from MainWindowTestBase. Closing the window and releasing its data file before a
 * second OpenWindow checks what survives a restart.
 */
#include "app/invoicing/payments_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_database.h"
#include "app/invoicing/invoices_page.h"
#include "app/invoicing/main_window_test_support.h"
#include "app/invoicing/overdue_panel.h"
#include "app/invoicing/payment_test_support.h"
#include "app/main_window.h"
#include "app/settings/extra_settings.h"
#include "app/settings/settings.h"
#include "app/widgets/date_picker.h"
#include "app/widgets/link_label.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

using brellum::Answer;
using brellum::ListGrid;
using brellum::OverduePanel;
using brellum::TfrmMain;
using brellum::testing::SeedInvoice;

// Payments, the payment state in the invoice list, its filters and the
// overdue list at start, driven by keys as a user would.
class PaymentsPanelTest : public QObject, brellum::testing::MainWindowTestBase {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void partPaymentThenTheRest();
  void listShowsStateAndOwed();
  void stateFilters_data();
  void stateFilters();
  void overdueListAtStart();
  void offWithoutThePaymentsTable();

 private:
  // Invoices around today: three overdue (1006 for 400 days, 1003, 1000),
  // one unpaid, one part-paid, one paid, and a quote.
  void SeedMixed();
  // Builds a fresh main window over the test folder and waits until it is on screen.
  void OpenWindow();
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
  void PressLabel(const QString& caption);
  template <typename W = QLineEdit>
  W* Find(const char* name) {
    W* widget = window_->findChild<W*>(name);
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }
  QString Focused() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }
  QStringList InvoiceRows() { return GridRows(window_.get(), "grInvoices", 2, 3); }

  const QDate today_ = QDate::currentDate();
};

void PaymentsPanelTest::init() { InitWindowTest(); }

void PaymentsPanelTest::cleanup() { CleanupWindowTest(); }

// With Net 30 on every invoice, 1000 was due 10 days ago and 1006 370 days ago. 1003 was due 30
// days ago and owes 12.50 − 4 = 8.50. 1002 is not yet due, and 1004 owes 20 − 5 = 15.00. The three
// overdue ones owe 7 + 8.50 + 10 = 25.50.
void PaymentsPanelTest::SeedMixed() {
  const QDate t = today_;
  QVERIFY(brellum::testing::SeedInvoices(dir_->path(), {{"1000", t.addDays(-40), "Invoice", "10"},
                                                        {"1001", t.addDays(-40), "Quote", "20"},
                                                        {"1002", t.addDays(-5), "Invoice", "30"},
                                                        {"1003", t.addDays(-60), "Invoice", "12.5", "4"},
                                                        {"1004", t.addDays(-10), "Invoice", "20", "5"},
                                                        {"1005", t.addDays(-50), "Invoice", "9.99", "9.99"},
                                                        {"1006", t.addDays(-400), "Invoice", "7"}}));
}

void PaymentsPanelTest::OpenWindow() {
  window_ = std::make_unique<TfrmMain>(dir_->path());
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Keys go to the focused widget, or to the window when nothing has focus.
void PaymentsPanelTest::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
  QTest::keyClick(target, key, modifiers);
  // A button pressed by its mnemonic clicks once its press is shown.
  const auto down = [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (button->isDown()) return true;
      }
    }
    return false;
  };
  if (modifiers & Qt::AltModifier) QTRY_VERIFY(!down());
}

// Each filter label is named "lFilter" plus its caption, and Space activates it.
void PaymentsPanelTest::PressLabel(const QString& caption) {
  auto* label = window_->tsInvoices->findChild<brellum::LinkLabel*>("lFilter" + caption);
  if (!label) QFAIL("no such filter label");
  QTest::keyClick(label, Qt::Key_Space);
}

void PaymentsPanelTest::partPaymentThenTheRest() {
  QVERIFY(brellum::testing::SeedInvoices(dir_->path(), {{"1000", today_, "Invoice", "10"}}));
  OpenWindow();
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QVERIFY(!window_->findChild<OverduePanel*>());  // nothing is overdue

  Key(Qt::Key_V, Qt::AltModifier);
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Unpaid|$10.00"}));
  Key(Qt::Key_B, Qt::AltModifier);
  QCOMPARE(Find<QTabWidget>("pcInvoice")->currentWidget()->objectName(), QString("tsPayments"));

  // A part payment: the amount offered is what is owed, the day today.
  Key(Qt::Key_N, Qt::AltModifier);
  QCOMPARE(Focused(), QString("paymentAmountEdit"));
  QCOMPARE(Find("paymentAmountEdit")->text(), QString("10.00"));
  QCOMPARE(Find<brellum::DatePicker>("paymentDatePicker")->Date(), today_);
  // AddPayment selected the offered 10.00, so typing "4" replaces it, leaving 6.00 owed.
  Type("4");
  Key(Qt::Key_Tab);
  Type("Cash");
  Key(Qt::Key_Return);
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Part-paid|$6.00"}));
  QVERIFY(Find<QLabel>("lPaymentsSummary")->text().contains("Owed $6.00"));

  // The rest.
  Key(Qt::Key_N, Qt::AltModifier);
  // The second Add offers exactly what is left, and Alt+E stores it unchanged.
  QCOMPARE(Find("paymentAmountEdit")->text(), QString("6.00"));
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Paid|$0.00"}));
  const QString day = brellum::DisplayDate(today_);
  QCOMPARE(GridRows(window_.get(), "grPayments", 0, 3), QStringList({day + "|$4.00|Cash", day + "|$6.00|"}));

  // Deleting asks; No keeps the payment.
  Find<QWidget>("grPayments")->setFocus();
  // The save left the 6.00 payment chosen, and Up moves to the 4.00 one, so deleting it leaves 10
  // − 6 = 4.00 owed.
  Key(Qt::Key_Up);
  // The prepared answer is handed to the question box; No must leave both lists as they were.
  answer_ = Answer::kNo;
  Key(Qt::Key_L, Qt::AltModifier);
  QCOMPARE(questions_, QStringList({"Are you sure you want to delete this payment?"}));
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Paid|$0.00"}));
  answer_ = Answer::kYes;
  Key(Qt::Key_L, Qt::AltModifier);
  QCOMPARE(GridRows(window_.get(), "grPayments", 0, 3), QStringList({day + "|$6.00|"}));
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Part-paid|$4.00"}));

  // Corrected in place, and kept across a restart.
  Find<QWidget>("grPayments")->setFocus();
  // The remaining 6.00 payment is loaded in the editor, and retyping it as 10 makes the invoice
  // Paid again.
  Find("paymentAmountEdit")->setFocus();
  Find("paymentAmountEdit")->selectAll();
  Type("10");
  Key(Qt::Key_Return);
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Paid|$0.00"}));

  // Another line makes it owe again, shown as soon as its page is left.
  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_N, Qt::AltModifier);
  Type("Extra");
  for (const char* text : {"1", "2", "0", "0"}) {
    Key(Qt::Key_Tab);
    Type(text);
  }
  Key(Qt::Key_E, Qt::AltModifier);
  Key(Qt::Key_B, Qt::AltModifier);
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Part-paid|$2.00"}));
  window_.reset();
  // The data file's container store is released before the window is built over it again.
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  OpenWindow();
  QCOMPARE(InvoiceRows(), QStringList({"Customer 1000|Part-paid|$2.00"}));
  QCOMPARE(GridRows(window_.get(), "grPayments", 0, 2), QStringList({day + "|$10.00"}));
}

// The rows are sorted before comparing, so the check does not depend on the list's order. The
// quote shows neither a state nor an amount owed.
void PaymentsPanelTest::listShowsStateAndOwed() {
  SeedMixed();
  OpenWindow();
  QCOMPARE(InvoiceRows().size(), 7);
  QStringList sorted = InvoiceRows();
  sorted.sort();
  QCOMPARE(sorted, QStringList({"Customer 1000|Overdue|$10.00", "Customer 1001||", "Customer 1002|Unpaid|$30.00",
                                "Customer 1003|Overdue|$8.50", "Customer 1004|Part-paid|$15.00",
                                "Customer 1005|Paid|$0.00", "Customer 1006|Overdue|$7.00"}));
}

// "Unpaid" here covers every invoice still owing, so the part-paid and overdue ones are included,
// while the paid one and the quote are not.
void PaymentsPanelTest::stateFilters_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("year");  // limited to the year of invoice 1006
  QTest::addColumn<QStringList>("numbers");
  QTest::newRow("unpaid") << "Unpaid" << false << QStringList{"1000", "1002", "1003", "1004", "1006"};
  QTest::newRow("overdue") << "Overdue" << false << QStringList{"1000", "1003", "1006"};
  QTest::newRow("overdue in a year") << "Overdue" << true << QStringList{"1006"};
  QTest::newRow("all again") << "ALL" << false
                             << QStringList{"1000", "1001", "1002", "1003", "1004", "1005", "1006"};
}

void PaymentsPanelTest::stateFilters() {
  QFETCH(QString, caption);
  QFETCH(bool, year);
  QFETCH(QStringList, numbers);
  SeedMixed();
  OpenWindow();
  // Invoice 1006 is 400 days old, so its year is the one filtered on.
  const int chosen_year = today_.addDays(-400).year();
  if (year) {
    window_->tsInvoices->SetYearFilter(chosen_year);
    // Invoices that happen to fall in that year too.
    for (const auto& [number, days] : {std::pair{"1003", 60}, {"1000", 40}}) {
      if (today_.addDays(-days).year() == chosen_year) numbers.prepend(number);
    }
  }
  // Unpaid is pressed before the tested caption, so every row also checks a switch from one filter
  // to another.
  PressLabel("Unpaid");
  PressLabel(caption);
  QStringList shown;
  // Column 2 reads "Customer <number>", and mid(9) cuts off "Customer ", so "Customer 1003" gives
  // "1003".
  for (const QString& row : GridRows(window_.get(), "grInvoices", 2, 1)) shown.append(row.mid(9));
  shown.sort();
  numbers.sort();
  QCOMPARE(shown, numbers);
  for (brellum::LinkLabel* label : window_->tsInvoices->findChildren<brellum::LinkLabel*>()) {
    // Only the label last pressed may stay active.
    QCOMPARE(label->Active(), label->text() == caption);
  }
}

// Checks the list shown at start: the panel is not modal, and the days shown are 370, 30 and 10,
// longest first, summing 25.50.
void PaymentsPanelTest::overdueListAtStart() {
  SeedMixed();
  OpenWindow();
  auto* panel = window_->findChild<OverduePanel*>();
  QVERIFY(panel);
  QVERIFY(!panel->isModal());
  QCOMPARE(panel->findChild<QLabel*>("lOverdueHeadline")->text(), QString("3 invoices are overdue, $25.50 owed in all."));
  QCOMPARE(GridRows(panel, "grOverdue", 0, 5),
           QStringList({"1006|Customer 1006|" + brellum::DisplayDate(today_.addDays(-370)) + "|370|$7.00",
                        "1003|Customer 1003|" + brellum::DisplayDate(today_.addDays(-30)) + "|30|$8.50",
                        "1000|Customer 1000|" + brellum::DisplayDate(today_.addDays(-10)) + "|10|$10.00"}));

  // The list has the keyboard: Enter opens the chosen invoice on the
  // Invoices tab, whatever filter was on.
  QTRY_VERIFY(panel->isActiveWindow());
  QCOMPARE(Focused(), QString("grOverdue"));
  // A filter that hides nothing relevant and another tab are set first, to show that Enter brings
  // back the Invoices tab and the chosen invoice anyway.
  PressLabel("Unpaid");
  window_->pcMain->setCurrentIndex(TfrmMain::kCustomersTab);
  // Down moves from the first row (1006) to 1003.
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  QCOMPARE(window_->pcMain->currentWidget(), window_->tsInvoices);
  QCOMPARE(Find("invoiceNumberEdit")->text(), QString("1003"));

  // Not today: the day is kept, and the next start shows no list.
  panel->activateWindow();
  QTRY_VERIFY(panel->isActiveWindow());
  // Alt+T presses "Not &today", which closes the panel and records today's date.
  Key(Qt::Key_T, Qt::AltModifier);
  QTRY_VERIFY(!window_->findChild<OverduePanel*>());
  brellum::ExtraSettings stored;
  QVERIFY(stored.Load(dir_->path()));
  QCOMPARE(stored.DateValue(u"OverdueDismissed"), today_);
  window_.reset();
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  OpenWindow();
  QVERIFY(!window_->findChild<OverduePanel*>());
}

// With a null store the panel stays disabled even with an invoice ID set, and it shows the reason
// given to Attach.
void PaymentsPanelTest::offWithoutThePaymentsTable() {
  brellum::PaymentsPanel panel;
  panel.Attach(nullptr, {}, "Payments are off: the file is read-only.");
  panel.ShowInvoice(1);
  panel.show();
  QVERIFY(QTest::qWaitForWindowExposed(&panel));
  QVERIFY(panel.findChild<QLabel*>("lPaymentsNote")->isVisible());
  QCOMPARE(panel.findChild<QLabel*>("lPaymentsNote")->text(), QString("Payments are off: the file is read-only."));
  for (const char* name : {"bnAddPayment", "bnSavePayment", "bnDeletePayment", "grPayments"}) {
    QVERIFY2(!panel.findChild<QWidget*>(name)->isEnabled(), name);
  }
}

QTEST_MAIN(PaymentsPanelTest)
#include "payments_panel_test.moc"

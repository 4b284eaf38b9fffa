/*
 * Drives the invoices tab of the main window by keyboard, as a user would, and checks both what
 * the widgets show and what the database holds afterwards. Some tests first write records straight
 * through the stores, close them, and release the container file before the window opens it. Modal
 * windows (the print preview and the credit note dialog) are worked from a polling timer, because
 * opening them blocks the test until they close. Questions the page asks are gathered in
 * questions_ and answered with answer_, so a test can check both the wording and what Yes or No
 * leads to.
 */
#include "app/invoicing/invoices_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAbstractButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "app/data/issue_store.h"
#include "app/invoicing/credit_note_dialog.h"
#include "app/invoicing/invoice_lines_page.h"
#include "app/invoicing/main_window_test_support.h"
#include "app/main_window.h"
#include "app/printing/invoice_preview.h"
#include "app/settings/settings.h"
#include "app/status_panel.h"
#include "app/widgets/date_picker.h"
#include "app/widgets/link_label.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

using brellum::Answer;
using brellum::ListGrid;
using brellum::StatusMessagePanel;
using brellum::TfrmMain;

// window_, dir_, questions_, answer_ and Open come from MainWindowTestBase; QObject is listed
// first because moc needs the QObject base first.
class InvoicesPageTest : public QObject, brellum::testing::MainWindowTestBase {
  Q_OBJECT

 private slots:
  // QtTest runs init before and cleanup after every test slot below.
  void init();
  void cleanup();

  void invoiceByKeyboardSurvivesARestart();
  void typeChoosesTheTerms_data();
  void typeChoosesTheTerms();
  void numberIsRepairedOrRefused();
  void monthFilterFollowsTheDateAndTheYearOption();
  void lineChecksAndTotalAfterDelete();
  void copiesToCustomersAndInventoryAskFirst();
  void newInvoiceNeverShowsAnotherInvoicesLines();
  void failedSaveIsShownInRed();
  void printShowsThePreviewAndSavesThePdf();
  void issuedInvoiceAsksBeforeItChanges_data();
  void issuedInvoiceAsksBeforeItChanges();
  void issuedInvoiceIsNotDeletedAndNumbersStaySpent();
  void creditNoteForAReturnedLine();

 private:
  // Invoices to Harbour Supplies, each with the lines Rope 3 × 19.99 and
  // Shackle 2 × 10, issued on 2 Nov 2026 when `issued`.
  struct Stored {
    int64_t number;
    const char* type;
    QDate date;
    bool issued;
  };
  // Writes the invoices directly through the stores, outside any window, then releases the
  // container store so that a later Open reads them as stored.
  void StoreInvoices(std::initializer_list<Stored> invoices);
  // Each row holds the first cols cells joined by "|"; an empty grid gives one row of empty cells,
  // such as "|" for two columns.
  QStringList GridRows(const char* grid_name, int cols);
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
  template <typename W = QLineEdit>
  W* Find(const char* name) {
    W* widget = window_->findChild<W*>(name);
    // qFatal stops the whole run at a wrong object name instead of letting a null pointer be used
    // later.
    if (!widget) qFatal("no widget %s", name);
    return widget;
  }
  QString Text(const char* name) { return Find(name)->text(); }
  QString Focused() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }
  QString Total() { return Find<QLabel>("lInvoiceTotal")->text(); }
  QString StoredText(brellum::SqlText sql) {
    const std::vector<std::string> texts = window_->Database()->Aux().TextColumn(sql);
    return texts.empty() ? QString("<none>") : QString::fromStdString(texts.front());
  }
  void PressFilter(const QString& caption);
};

void InvoicesPageTest::init() { InitWindowTest(); }

void InvoicesPageTest::cleanup() { CleanupWindowTest(); }

QStringList InvoicesPageTest::GridRows(const char* grid_name, int cols) {
  return MainWindowTestBase::GridRows(window_.get(), grid_name, 0, cols);
}

void InvoicesPageTest::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  // The key goes to whichever widget has focus, or to the window when none has, as a real
  // keystroke would.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
  QTest::keyClick(target, key, modifiers);
  // A button pressed by its mnemonic clicks once its press is shown.
  const auto down = [this] {
    for (QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
      if (button->isDown()) return true;
    }
    return false;
  };
  // QTRY_VERIFY keeps the event loop running until every button is up again, so the test goes on
  // only after the delayed click, and whatever it started, has happened.
  if (modifiers & Qt::AltModifier) QTRY_VERIFY(!down());
}

void InvoicesPageTest::PressFilter(const QString& caption) {
  // Labels are matched on their exact caption and pressed with Space, the way a keyboard user
  // reaches them.
  for (brellum::LinkLabel* label : window_->tsInvoices->FilterLabels()) {
    if (label->text() == caption) {
      label->setFocus();
      Key(Qt::Key_Space);
      return;
    }
  }
  QFAIL("no such filter label");
}

void InvoicesPageTest::invoiceByKeyboardSurvivesARestart() {
  brellum::Settings settings;  // GST 7 %, PST 7.5 % on the net amount
  // Edit50 is written to the settings file as "1000" before the first Open, so the window reads it
  // when it starts.
  settings.SetValue(u"Edit50", "1000");
  QVERIFY(settings.Save(brellum::Settings::FileName(dir_->path())));
  window_ = Open();
  QVERIFY(window_);

  // A customer and two items.
  Key(Qt::Key_U, Qt::AltModifier);
  // On each tab alike, F5 starts a new record and F2 posts it.
  Key(Qt::Key_F5);
  Type("Acme");
  Key(Qt::Key_Tab);
  Type("1 Main St");
  Key(Qt::Key_F2);
  Key(Qt::Key_Y, Qt::AltModifier);
  Key(Qt::Key_F5);
  Type("Box");
  Key(Qt::Key_Tab);
  Type("10");
  Key(Qt::Key_Backtab);  // F-keys do nothing in the price
  Key(Qt::Key_F2);
  Key(Qt::Key_F5);
  Type("Bolt");
  Key(Qt::Key_Tab);
  Type("19.99");
  Key(Qt::Key_Backtab);
  Key(Qt::Key_F2);

  // The invoice: number, customer, lines.
  Key(Qt::Key_V, Qt::AltModifier);
  QCOMPARE(window_->pcMain->currentWidget(), window_->tsInvoices);
  Key(Qt::Key_F5);
  QCOMPARE(Focused(), QString("invoiceBillToEdit"));
  QCOMPARE(Text("invoiceNumberEdit"), QString("1000"));
  QCOMPARE(Find<QComboBox>("invoiceTypeBox")->currentText(), QString("Invoice"));
  QCOMPARE(Find<brellum::DatePicker>("invoiceDatePicker")->Date(), QDate::currentDate());
  Key(Qt::Key_G, Qt::AltModifier);
  QCOMPARE(Text("invoiceBillToEdit"), QString("Acme"));
  QCOMPARE(Text("invoiceBillAddress1Edit"), QString("1 Main St"));
  Find("invoiceBillToEdit")->setFocus();
  // Four Tabs from the customer name pass the three address lines and land on the replicate
  // button, whose press copies the bill-to side into the ship-to side.
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Tab);
  QCOMPARE(Focused(), QString("replicateInvoiceButton"));
  Key(Qt::Key_Space);
  QCOMPARE(Text("invoiceShipToEdit"), QString("Acme"));

  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_G, Qt::AltModifier);  // the current item: Bolt
  QCOMPARE(Focused(), QString("lineQuantityEdit"));
  Type("3");
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(Total(), QString("$68.65"));  // 59.97 + 4.19 + 4.49
  // The other item, chosen on its tab.
  Key(Qt::Key_Y, Qt::AltModifier);
  Find<QWidget>("grGoods")->setFocus();
  // Up moves the inventory grid from Bolt, the item just posted, to Box, which then becomes the
  // current item for Alt+G.
  Key(Qt::Key_Up);
  Key(Qt::Key_V, Qt::AltModifier);
  Key(Qt::Key_G, Qt::AltModifier);
  Type("2");
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(Total(), QString("$91.55"));  // + 20.00 + 1.40 + 1.50
  // A typed line without the second tax.
  Key(Qt::Key_N, Qt::AltModifier);
  QCOMPARE(Focused(), QString("lineDescriptionEdit"));
  Type("Service");
  Key(Qt::Key_Tab);
  Type("1");
  Key(Qt::Key_Tab);
  Type("50");
  // The first Tab leaves the price and the second passes the first tax, which keeps its 7.00.
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  QCOMPARE(Focused(), QString("lineTax2Edit"));
  Type("0");
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(Total(), QString("$145.05"));  // + 50.00 + 3.50
  // Lines are listed in the order they were added, each with both tax rates; 0.00 is the second
  // tax typed for Service.
  QCOMPARE(GridRows("grInvoiceGoods", 7),
           QStringList({"1|Bolt|3|$19.99|7.00|7.50|", "2|Box|2|$10.00|7.00|7.50|", "3|Service|1|$50.00|7.00|0.00|"}));

  // Shipping on the details, saved with F2.
  Key(Qt::Key_T, Qt::AltModifier);
  Find("shippingEdit")->setFocus();
  Find("shippingEdit")->selectAll();
  Type("4.5");
  Key(Qt::Key_Tab);
  // Tab leaves the numeric shipping editor first, since F-keys do nothing there.
  Key(Qt::Key_F2);
  QCOMPARE(StoredText("select ShippingValue from Invoice"), QString("4.5"));
  QCOMPARE(StoredText("select TermNetOrPaid from Invoice"), QString("30"));  // the net days shown
  // Typed but not saved: posted when the window closes.
  Find("orderNumberEdit")->setFocus();
  Type("PO-7");
  // The order number was never posted with F2; closing the window must post it, and the reopened
  // window below reads it back.
  window_->close();
  window_.reset();

  // After a restart the invoice is listed under its month, with its lines.
  window_ = Open();
  QVERIFY(window_);
  // The filter captions are matched with the C locale's short month names, so the current month's
  // label is found whatever the system locale.
  PressFilter(QLocale::c().monthName(QDate::currentDate().month(), QLocale::ShortFormat));
  QCOMPARE(GridRows("grInvoices", 3), QStringList({"1|" + brellum::DisplayDate(QDate::currentDate()) + "|Acme"}));
  QCOMPARE(GridRows("grInvoiceGoods", 2), QStringList({"1|Bolt", "2|Box", "3|Service"}));
  QCOMPARE(Total(), QString("$145.05"));
  // Shipping typed as 4.5 comes back with two decimals after reloading.
  QCOMPARE(Text("shippingEdit"), QString("4.50"));
  QCOMPARE(Text("orderNumberEdit"), QString("PO-7"));
  Key(Qt::Key_F5);
  // The next number follows the stored 1000, and the new invoice shows a single empty line row and
  // a zero total.
  QCOMPARE(Text("invoiceNumberEdit"), QString("1001"));
  QCOMPARE(GridRows("grInvoiceGoods", 2), QStringList({"|"}));
  QCOMPARE(Total(), QString("$0.00"));
}

// One row per entry of the type box, in its fixed order; "shown" names which of the net days box
// and the payment type box is visible.
void InvoicesPageTest::typeChoosesTheTerms_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("terms");
  QTest::addColumn<QString>("term");
  QTest::addColumn<QString>("shown");  // "days", "payment" or ""
  QTest::newRow("Bill") << 0 << true << "Pay Later" << "days";
  QTest::newRow("Credit Memo") << 1 << true << "Paid" << "payment";
  // Types without terms leave the term as the way there set it (Credit Memo: Paid).
  QTest::newRow("Draft") << 2 << false << "Paid" << "";
  QTest::newRow("Estimate") << 3 << false << "Paid" << "";
  QTest::newRow("Invoice") << 4 << true << "Pay Later" << "days";
  QTest::newRow("Purchase Order") << 5 << true << "Pay Later" << "days";
  QTest::newRow("Quote") << 6 << false << "Pay Later" << "";
  QTest::newRow("Receipt") << 7 << true << "Paid" << "payment";
  QTest::newRow("Statement") << 8 << true << "Pay Later" << "days";
}

void InvoicesPageTest::typeChoosesTheTerms() {
  QFETCH(int, type);
  QFETCH(bool, terms);
  QFETCH(QString, term);
  QFETCH(QString, shown);
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_F5);
  auto* box = Find<QComboBox>("invoiceTypeBox");
  box->setFocus();
  // Up stops at the first item, so eight presses reach Bill from any index; Down then passes every
  // earlier type, and each step applies that type's terms.
  for (int i = 0; i < 8; ++i) Key(Qt::Key_Up);  // to Bill, type by type
  for (int i = 0; i < type; ++i) Key(Qt::Key_Down);
  QCOMPARE(box->currentIndex(), type);
  QCOMPARE(Find<QCheckBox>("termsCheck")->isChecked(), terms);
  QCOMPARE(Find<QComboBox>("termTypeBox")->isEnabled(), terms);
  QCOMPARE(Find<QComboBox>("termTypeBox")->currentText(), term);
  QWidget* page = window_->tsInvoices;
  // isVisibleTo the page checks visibility inside the page even when the window itself is not
  // shown on screen.
  QCOMPARE(Find<QWidget>("netDaysBox")->isVisibleTo(page), shown == "days");
  QCOMPARE(Find<QWidget>("paymentTypeBox")->isVisibleTo(page), shown == "payment");
  QCOMPARE(Find<QLabel>("lTermNetOrPaid")->isVisibleTo(page), !shown.isEmpty());
  if (shown == "payment") {
    QCOMPARE(Find<QLabel>("lTermNetOrPaid")->text(), QString("Paid by:"));
    // The payment box begins with an item of a single space, ahead of the given payment types.
    QCOMPARE(Find<QComboBox>("paymentTypeBox")->itemText(0), QString(" "));
  }
  // "Due On Receipt" shows neither box.
  if (terms) {
    Find<QComboBox>("termTypeBox")->setFocus();
    // Two Up presses from the type's term reach Due On Receipt in the three-item term box.
    for (int i = 0; i < 2; ++i) Key(Qt::Key_Up);
    QVERIFY(!Find<QWidget>("netDaysBox")->isVisibleTo(page));
    QVERIFY(!Find<QWidget>("paymentTypeBox")->isVisibleTo(page));
    QVERIFY(!Find<QLabel>("lTermNetOrPaid")->isVisibleTo(page));
  }
  Key(Qt::Key_F2);
  // Posting stores the type as its text rather than its index.
  QCOMPARE(StoredText("select InvoiceType from Invoice"), box->itemText(type));
}

void InvoicesPageTest::numberIsRepairedOrRefused() {
  {
    brellum::BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    brellum::InvoiceStore store(db);
    store.Load(false);
    // One record whose number is no number and one numbered 1005, so the next number must ignore
    // the text and follow 1005.
    for (const char* number : {"A-17", "1005"}) {
      store.New(1, QDate(2024, 1, 1));
      store.SetText("InvoiceID", number);
      store.SetText("BillTo", "Acme");
      // A renamed type and a term of its own, as an imported record may have.
      store.SetText("InvoiceType", "Factura Pro");
      store.SetText("TermType", "Net 15");
      store.SetText("TermNetOrPaid", "15");
      store.SetBool("AllowTerms", true);
      store.Post();
    }
  }
  // The database file is released so that the window opens it as just stored.
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  window_ = Open();
  QVERIFY(window_);
  // Stored texts that are not among the boxes' items show as stored.
  QCOMPARE(Find<QComboBox>("invoiceTypeBox")->currentText(), QString("Factura Pro"));
  QCOMPARE(Find<QComboBox>("termTypeBox")->currentText(), QString("Net 15"));
  QCOMPARE(Find<QSpinBox>("netDaysBox")->value(), 15);
  Key(Qt::Key_F5);
  // 1005 + 1 = 1006; the text A-17 plays no part in the next number.
  QCOMPARE(Text("invoiceNumberEdit"), QString("1006"));
  Type("Bolt & Co");
  Key(Qt::Key_F2);
  QLineEdit* number = Find("invoiceNumberEdit");
  number->setFocus();
  number->selectAll();
  Key(Qt::Key_Backspace);
  // Leaving the emptied number fills in the next number, now 1007 because 1006 is stored, reports
  // an error and keeps focus in the editor.
  Key(Qt::Key_Tab);
  StatusMessagePanel* panel = window_->message_panel;
  QCOMPARE(panel->text(), QString("Invoice ID value cannot be empty! Next in order number was choosen"));
  QCOMPARE(panel->state(), StatusMessagePanel::State::kError);
  QCOMPARE(number->text(), QString("1007"));
  QCOMPARE(Focused(), QString("invoiceNumberEdit"));
  // More than eighteen digits are refused where they are typed.
  number->selectAll();
  // Nineteen digits, one more than allowed.
  Type("1234567890123456789");
  Key(Qt::Key_Tab);
  QCOMPARE(Focused(), QString("invoiceNumberEdit"));
  QCOMPARE(panel->text(), QString("Invoice ID value is too long! At most 18 digits are allowed"));
  // The refused text never reaches the store, so the record still holds 1006.
  QCOMPARE(StoredText("select InvoiceID from Invoice where BillTo='Bolt & Co'"), QString("1006"));
  number->selectAll();
  // 2147483647 is the largest 32-bit int, and the next number 2147483648 shows that numbers are
  // carried past it.
  Type("2147483647");
  Key(Qt::Key_Tab);
  Key(Qt::Key_F2);
  Key(Qt::Key_F5);
  QCOMPARE(Text("invoiceNumberEdit"), QString("2147483648"));
}

void InvoicesPageTest::monthFilterFollowsTheDateAndTheYearOption() {
  window_ = Open();
  QVERIFY(window_);
  // Two-digit years are read as 2004 and 2005, as the listed dates show.
  const QStringList dates = {"05-Mar-04", "20-Mar-05", "01-Apr-04"};
  for (const QString& date : dates) {
    Key(Qt::Key_F5);
    Type("Cust " + date);
    auto* picker = Find<brellum::DatePicker>("invoiceDatePicker");
    picker->setFocus();
    picker->selectAll();
    Type(date);
    Key(Qt::Key_F2);
  }
  // New invoices join the list at its end.
  QCOMPARE(GridRows("grInvoices", 3), QStringList({"1|05-Mar-2004|Cust 05-Mar-04", "2|20-Mar-2005|Cust 20-Mar-05",
                                                  "3|01-Apr-2004|Cust 01-Apr-04"}));
  // "Date" is the first sort field: a press turns it round, the next back.
  auto* grid = Find<ListGrid>("grInvoices");
  // Column 1 is Date. Ascending by date the IDs read 1 (5 Mar 2004), 3 (1 Apr 2004), 2 (20 Mar
  // 2005), so the first press gives 2, 3, 1.
  emit grid->headerPressed(1);
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"2", "3", "1"}));
  emit grid->headerPressed(1);
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1", "3", "2"}));
  // Mar keeps invoices 1 and 2, whatever their year.
  PressFilter("Mar");
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1", "2"}));
  // Saved with a date of another month, the invoice leaves the list.
  auto* picker = Find<brellum::DatePicker>("invoiceDatePicker");
  picker->setFocus();
  picker->selectAll();
  Type("05-May-04");
  Key(Qt::Key_F2);
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"2"}));
  // Posting rewrites the stored month text from the new date.
  QCOMPARE(StoredText("select InvoiceMonString from Invoice where ID=1"), QString("May"));

  // The year option, switched on and off during the run.
  brellum::Settings& settings = brellum::AppSettings();
  // SeSkinCheckBox1 and SeSkinEdit1 are changed in the shared settings and take effect through
  // ApplyInvoiceSettings, with no restart.
  settings.SetValue(u"SeSkinCheckBox1", "1");
  settings.SetValue(u"SeSkinEdit1", "2004");
  window_->ApplyInvoiceSettings();
  // The Mar filter is still in force and the year is 2004: invoice 1 moved to May and invoice 2 is
  // from 2005, so the grid shows only one empty row.
  QCOMPARE(GridRows("grInvoices", 1), QStringList({""}));
  PressFilter("Apr");
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"3"}));
  PressFilter("ALL");
  // ALL within 2004, in date order: invoice 3 (April) before invoice 1 (May).
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"3", "1"}));
  settings.SetValue(u"SeSkinEdit1", "20x4");  // not a year: no year condition
  window_->ApplyInvoiceSettings();
  // A year text that does not parse drops the year condition, so ALL shows all three again.
  QCOMPARE(GridRows("grInvoices", 1).size(), 3);
  settings.SetValue(u"SeSkinEdit1", "2005");
  window_->ApplyInvoiceSettings();
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"2"}));
  settings.SetValue(u"SeSkinCheckBox1", "0");
  window_->ApplyInvoiceSettings();
  QCOMPARE(GridRows("grInvoices", 1).size(), 3);
}

void InvoicesPageTest::lineChecksAndTotalAfterDelete() {
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_F5);
  Type("Acme");
  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_N, Qt::AltModifier);
  // The invoice was stored before its first line.
  QCOMPARE(StoredText("select BillTo from Invoice"), QString("Acme"));
  Type("Tea");
  Key(Qt::Key_Tab);
  // An emptied quantity is refused on leaving the editor, which gets 1 back.
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Tab);
  StatusMessagePanel* panel = window_->message_panel;
  QCOMPARE(panel->text(), QString("Not a valid quantity. Please enter a correct number"));
  QCOMPARE(Text("lineQuantityEdit"), QString("1"));
  QCOMPARE(Focused(), QString("lineQuantityEdit"));
  Key(Qt::Key_Tab);
  Type("0.35");
  Key(Qt::Key_Tab);
  // 100.01 is just above the allowed range for a tax.
  Type("100.01");
  Key(Qt::Key_Tab);
  QCOMPARE(panel->text(), QString("The number is not in range 0 to 100!"));
  QCOMPARE(Focused(), QString("lineTax1Edit"));
  Find("lineTax1Edit")->selectAll();
  Type("100");
  // The expected tax cents are cut, not rounded: 7.5 % of 0.35 is 0.02625, expected as 0.02.
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(Total(), QString("$0.72"));  // 0.35 + 0.35 + 0.02
  // A price x quantity beyond the format is refused.
  Key(Qt::Key_N, Qt::AltModifier);
  Type("Gold");
  Key(Qt::Key_Tab);
  Type("3");
  Key(Qt::Key_Tab);
  // 3 × 9999999999 cannot be held in the amount format, so posting this line is refused.
  Type("9999999999");
  Key(Qt::Key_E, Qt::AltModifier);
  QVERIFY2(panel->text().startsWith("Not a valid amount"), qPrintable(panel->text()));
  Find("linePriceEdit")->selectAll();
  // With a price of 0.35 the line comes to 3 × 0.35 = 1.05.
  Type("0.35");
  Key(Qt::Key_Tab);
  Key(Qt::Key_E, Qt::AltModifier);
  QCOMPARE(Total(), QString("$1.91"));  // + 1.05 + 0.07 + 0.07
  // Deleting a line asks, then the total follows.
  Key(Qt::Key_L, Qt::AltModifier);
  QCOMPARE(questions_.last(), QString("Are you sure you want to delete this record?"));
  // The current line, Gold, is the one deleted, and Tea keeps its row number 1.
  QCOMPARE(GridRows("grInvoiceGoods", 2), QStringList({"1|Tea"}));
  QCOMPARE(Total(), QString("$0.72"));
  // Deleting the invoice deletes its lines (F9 does nothing in a numeric editor).
  Find<QWidget>("grInvoices")->setFocus();
  Key(Qt::Key_F9);
  QCOMPARE(StoredText("select count(*) from InvoiceGoods"), QString("0"));
  QCOMPARE(StoredText("select count(*) from Invoice"), QString("0"));
}

void InvoicesPageTest::copiesToCustomersAndInventoryAskFirst() {
  window_ = Open();
  QVERIFY(window_);
  // A name full of quotes and SQL text; it must be stored as a plain name, so that all three
  // customer rows are still there.
  const QString injection = "Z'; delete from customers; select * from customers where 'a'='";
  for (const QString& name : {QString("O'Brien"), injection, QString("o'brien")}) {
    Key(Qt::Key_F5);
    Type(name);
    // Alt+M adds the typed customer to the customers list.
    Key(Qt::Key_M, Qt::AltModifier);
  }
  // The third matches the first in all but case: asked, and Yes adds it.
  QCOMPARE(questions_, QStringList({"Customer with this name and address already in database.\r\n"
                                    "Are you sure you want add duplicate?"}));
  // The fourth press repeats o'brien exactly: it is asked again, and No leaves it out.
  answer_ = Answer::kNo;
  Key(Qt::Key_M, Qt::AltModifier);
  QCOMPARE(questions_.size(), 2);
  QCOMPARE(GridRows("grCustomers", 2), QStringList({"1|O'Brien", "2|" + injection, "3|o'brien"}));

  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_N, Qt::AltModifier);
  // A description holding both kinds of quote; the two Tabs pass the quantity on the way to the
  // price.
  Type("12\" pipe 'L'");
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  Type("19.99");
  // Alt+R adds the typed line to the inventory.
  Key(Qt::Key_R, Qt::AltModifier);
  Key(Qt::Key_R, Qt::AltModifier);  // a duplicate: asked, No
  QCOMPARE(questions_.size(), 3);
  QCOMPARE(GridRows("grGoods", 3), QStringList({"1|12\" pipe 'L'|$19.99"}));
}

void InvoicesPageTest::newInvoiceNeverShowsAnotherInvoicesLines() {
  {
    // Lines left behind by an invoice that was never stored.
    brellum::BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    // A line whose IDInvoice of 1 matches no stored invoice, while the first invoice the window
    // stores will also get ID 1.
    db.Aux().Exec("insert into InvoiceGoods (ID, IDInvoice, Quantity, Description) values (1, 1, 1, 'Stray')");
    db.Commit();
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_F5);
  // The new invoice does take ID 1, yet the stray line does not show.
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1"}));
  QCOMPARE(GridRows("grInvoiceGoods", 2), QStringList({"|"}));
  // An invoice deleted with its lines hands on no line to the next one.
  Type("Acme");
  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_N, Qt::AltModifier);
  Type("Kept");
  Key(Qt::Key_E, Qt::AltModifier);
  // F9 deletes the invoice together with its Kept line; the next new invoice gets ID 1 again and
  // still shows no line.
  Key(Qt::Key_F9);
  Key(Qt::Key_F5);
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1"}));
  QCOMPARE(GridRows("grInvoiceGoods", 2), QStringList({"|"}));
}

void InvoicesPageTest::failedSaveIsShownInRed() {
  {
    // A unique index the program never makes lets a post fail on purpose.
    brellum::BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    db.Aux().Exec("create unique index ByNumber on Invoice (InvoiceID)");
    db.Commit();
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_F5);
  Type("Acme");
  Key(Qt::Key_F2);
  Key(Qt::Key_F5);
  Type("Bolt");
  QLineEdit* number = Find("invoiceNumberEdit");
  number->setFocus();
  number->selectAll();
  Type("1000");  // the first one's number
  Key(Qt::Key_Tab);
  Key(Qt::Key_F2);
  StatusMessagePanel* panel = window_->message_panel;
  QCOMPARE(panel->state(), StatusMessagePanel::State::kError);
  // The panel shows the database's own error, which names the index.
  QVERIFY2(panel->text().contains("ByNumber"), qPrintable(panel->text()));
  QCOMPARE(Text("invoiceBillToEdit"), QString("Bolt"));  // what was typed stays
  // Adding a line needs the invoice stored: refused as well, no line made.
  Key(Qt::Key_I, Qt::AltModifier);
  Key(Qt::Key_N, Qt::AltModifier);
  QCOMPARE(StoredText("select count(*) from InvoiceGoods"), QString("0"));
  Key(Qt::Key_T, Qt::AltModifier);
  number->setFocus();
  number->selectAll();
  // A free number lets the same typed invoice post, and it is listed as ID 2.
  Type("1001");
  Key(Qt::Key_Tab);
  Key(Qt::Key_F2);
  QCOMPARE(GridRows("grInvoices", 3).last(), "2|" + brellum::DisplayDate(QDate::currentDate()) + "|Bolt");
}

void InvoicesPageTest::printShowsThePreviewAndSavesThePdf() {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
  using brellum::Money;
  {
    brellum::BusinessDatabase database;
    QString error;
    QVERIFY2(database.Open(dir_->path(), &error), qPrintable(error));
    brellum::InvoiceStore invoices(database);
    invoices.Load(false);
    // Invoice 1000 dated today with 12.50 shipping, followed by three lines taxed at 7 % and 7.5
    // %.
    invoices.New(1000, QDate::currentDate());
    invoices.SetText("BillTo", "Harbour Supplies");
    invoices.SetText("InvoiceType", "Invoice");
    invoices.SetAmount("ShippingValue", Money::Parse("12.5"));
    invoices.Post();
    brellum::LineStore lines(database);
    lines.SetInvoice(invoices.CurrentId());
    lines.Load(false);
    const char* rows[][3] = {{"Rope", "3", "19.99"}, {"Shackle", "2", "10"}, {"Fender", "1", "1.15"}};
    for (const auto& row : rows) {
      lines.New(*Money::Parse(row[1]), *Money::Parse(row[2]), *Money::Parse("7"), *Money::Parse("7.5"));
      lines.SetText("Description", row[0]);
      lines.Post();
    }
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
  window_ = Open();
  QVERIFY(window_);
  auto* print = Find<QPushButton>("bnPrintInvoice");
  // Waits, with the event loop running, until the print button is enabled.
  QTRY_VERIFY(print->isEnabled());
  QCOMPARE(print->text(), QString("&Print"));
  QCOMPARE(Total(), QString("$92.86"));  // the lines; shipping comes on top when printed

  const QString pdf = dir_->filePath("saved.pdf");
  QString offered;
  bool saved = false;
  bool closed = false;
  // The preview is modal: it is worked from a timer once it shows.
  QTimer poll;
  // Every 20 ms the lambda looks for the preview as the active modal widget; it does nothing until
  // the preview is visible, then stops the timer so that the work runs once.
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* preview = qobject_cast<brellum::InvoicePreview*>(QApplication::activeModalWidget());
    if (!preview || !preview->isVisible()) return;
    poll.stop();
    offered = preview->DefaultPdfPath();
    // A failed QVERIFY here only returns from the lambda; the checks of saved and closed after
    // Alt+P then catch it.
    QVERIFY(preview->SaveAsPdfAction()->shortcut() == QKeySequence(QKeySequence::Save));
    saved = preview->SaveAsPdf(pdf);
    // Escape closes the preview, which lets the Alt+P press below return.
    QTest::keyClick(preview, Qt::Key_Escape);
    closed = !preview->isVisible();
  });
  poll.start(20);
  print->setFocus();
  // Alt+P opens the modal preview, so this call returns only after the lambda has closed it.
  Key(Qt::Key_P, Qt::AltModifier);
  QVERIFY(saved);
  QVERIFY(closed);
  // The offered path is the pdf folder under the data directory, with the file named by type and
  // number.
  QCOMPARE(offered, QDir(dir_->path()).filePath("pdf/Invoice 1000.pdf"));
  QVERIFY(questions_.isEmpty());
  // Saved as PDF: issued today, and open to a credit note.
  QCOMPARE(StoredText("select InvoiceID from Issued"), QString("1000"));
  QVERIFY(Find<QPushButton>("bnCreditNote")->isEnabled());

  QProcess text;
  text.start("pdftotext", {"-layout", pdf, "-"});
  QVERIFY(text.waitForFinished(-1));
  const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
  // SubTotal is the line amounts before tax: 59.97 + 20.00 + 1.15 = 81.12.
  QVERIFY2(printed.contains("SubTotal $81.12"), qPrintable(printed));
  QVERIFY(printed.contains("Shipping $12.50"));
  QVERIFY(printed.contains("TOTAL $105.36"));  // $92.86 + $12.50
  QVERIFY(printed.contains("Harbour Supplies"));
  QVERIFY(printed.contains("1 of 1"));
}

void InvoicesPageTest::StoreInvoices(std::initializer_list<Stored> stored) {
  using brellum::Money;
  {
    brellum::BusinessDatabase database;
    QString error;
    QVERIFY2(database.Open(dir_->path(), &error), qPrintable(error));
    brellum::InvoiceStore invoices(database);
    brellum::LineStore lines(database);
    brellum::IssueStore issues(database);
    invoices.Load(false);
    for (const Stored& s : stored) {
      invoices.New(s.number, s.date);
      invoices.SetText("BillTo", "Harbour Supplies");
      invoices.SetText("InvoiceType", s.type);
      invoices.Post();
      lines.SetInvoice(invoices.CurrentId());
      lines.Load(false);
      for (const auto& [description, quantity, price] :
           {std::tuple{"Rope", "3", "19.99"}, std::tuple{"Shackle", "2", "10"}}) {
        // These lines carry zero taxes, so the net amounts are 3 × 19.99 = 59.97 and 2 × 10 =
        // 20.00.
        lines.New(*Money::Parse(quantity), *Money::Parse(price), Money(), Money());
        lines.SetText("Description", description);
        lines.Post();
      }
      // Every issued invoice gets the same issue day, 2 Nov 2026, whatever its own date; the
      // expected questions quote that day.
      if (s.issued) QVERIFY(issues.MarkIssued(invoices.CurrentRecord(), QDate(2026, 11, 2), &error));
    }
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
}

void InvoicesPageTest::issuedInvoiceAsksBeforeItChanges_data() {
  QTest::addColumn<QString>("editor");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("yes");
  QTest::addColumn<int>("field");  // 0 BillTo, 1 InvoiceID, 2 OrderNumber, 3 the first line's description
  QTest::addColumn<QString>("stored");
  QTest::addColumn<bool>("asked");
  // Customer, number and lines are guarded, so they are asked about and No keeps what is stored.
  // The order number is not guarded, so it saves without a question even though the answer is No.
  QTest::newRow("customer, No") << "invoiceBillToEdit" << "Other" << false << 0 << "Harbour Supplies" << true;
  QTest::newRow("customer, Yes") << "invoiceBillToEdit" << "Other" << true << 0 << "Other" << true;
  QTest::newRow("number, No") << "invoiceNumberEdit" << "1234" << false << 1 << "1000" << true;
  QTest::newRow("line, No") << "lineDescriptionEdit" << "Chain" << false << 3 << "Rope" << true;
  QTest::newRow("line, Yes") << "lineDescriptionEdit" << "Chain" << true << 3 << "Chain" << true;
  QTest::newRow("order number, no question") << "orderNumberEdit" << "PO-7" << false << 2 << "PO-7" << false;
}

void InvoicesPageTest::issuedInvoiceAsksBeforeItChanges() {
  QFETCH(QString, editor);
  QFETCH(QString, typed);
  QFETCH(bool, yes);
  QFETCH(int, field);
  QFETCH(QString, stored);
  QFETCH(bool, asked);
  StoreInvoices({{1000, "Invoice", QDate(2026, 11, 1), true}});
  window_ = Open();
  QVERIFY(window_);
  answer_ = yes ? Answer::kYes : Answer::kNo;
  // Line editors sit on the items sub-tab, reached with Alt+I, and are posted with Alt+E; detail
  // editors are left with Tab and then posted with F2.
  const bool line = editor.startsWith("line");
  if (line) Key(Qt::Key_I, Qt::AltModifier);
  auto* edit = Find(editor.toLatin1().constData());
  // Waits until the editor is enabled before typing into it.
  QTRY_VERIFY(edit->isEnabled());
  edit->setFocus();
  edit->selectAll();
  Type(typed);
  if (line) {
    Key(Qt::Key_E, Qt::AltModifier);
  } else {
    Key(Qt::Key_Tab);  // F-keys do nothing in the number
    Key(Qt::Key_F2);
  }
  const QStringList expected =
      asked ? QStringList{"This invoice was issued on 02-Nov-2026; change it anyway?"} : QStringList{};
  QCOMPARE(questions_, expected);
  QString now;
  switch (field) {
    case 0: now = StoredText("select BillTo from Invoice"); break;
    case 1: now = StoredText("select InvoiceID from Invoice"); break;
    case 2: now = StoredText("select OrderNumber from Invoice"); break;
    default: now = StoredText("select Description from InvoiceGoods where ID=1"); break;
  }
  QCOMPARE(now, stored);
  QCOMPARE(edit->text(), stored);  // No puts back what is stored
}

void InvoicesPageTest::issuedInvoiceIsNotDeletedAndNumbersStaySpent() {
  // An issued invoice and a printed draft, the last number.
  StoreInvoices({{1000, "Invoice", QDate(2026, 3, 1), true}, {1001, "Draft", QDate(2026, 3, 5), true}});
  window_ = Open();
  QVERIFY(window_);
  // The window opens on the first invoice, 1000.
  QCOMPARE(Text("invoiceNumberEdit"), QString("1000"));
  // F9 on the issued invoice only shows the refusal, which quotes the issue day, and both rows
  // stay listed.
  Key(Qt::Key_F9);
  QCOMPARE(questions_, QStringList{"This invoice was issued on 02-Nov-2026 and cannot be deleted; make a credit "
                                   "note to correct it."});
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1", "2"}));
  // A draft stays free to delete, but its printed number is spent.
  questions_.clear();
  Find<ListGrid>("grInvoices")->setFocus();
  // Down in the list makes the printed draft the current invoice.
  Key(Qt::Key_Down);
  QCOMPARE(Text("invoiceNumberEdit"), QString("1001"));
  Key(Qt::Key_F9);
  QCOMPARE(questions_, QStringList{"Are you sure you want to delete this record?"});
  QCOMPARE(GridRows("grInvoices", 1), QStringList({"1"}));
  Key(Qt::Key_F5);
  // The draft's number 1001 was issued and stays spent, so the next new invoice gets 1002 even
  // though the draft is gone.
  QCOMPARE(Text("invoiceNumberEdit"), QString("1002"));
}

void InvoicesPageTest::creditNoteForAReturnedLine() {
  StoreInvoices({{1000, "Invoice", QDate(2026, 11, 1), true}});
  window_ = Open();
  QVERIFY(window_);
  auto* credit = Find<QPushButton>("bnCreditNote");
  QTRY_VERIFY(credit->isEnabled());
  bool worked = false;
  // The dialog is modal: it is worked from a timer once it shows.
  QTimer poll;
  connect(&poll, &QTimer::timeout, this, [&] {
    auto* dialog = qobject_cast<brellum::CreditNoteDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    // A failing QCOMPARE returns from the lambda; the guard then rejects the dialog, so the modal
    // call returns and the failure is reported instead of the test hanging.
    const auto never_left_open = qScopeGuard([dialog] {
      if (dialog->isVisible()) dialog->reject();
    });
    // Keys go straight to the widgets: the offscreen platform may hand the
    // activation back to the main window.
    QWidget* table = dialog->Table();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Space);  // Rope stays with the customer
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(dialog->QuantityEdit()->text(), QString("2"));
    dialog->QuantityEdit()->setFocus();
    dialog->QuantityEdit()->selectAll();
    QTest::keyClicks(dialog->QuantityEdit(), "1");  // one Shackle of two comes back
    // Return accepts the dialog with only the Shackle line ticked, at a quantity of 1.
    QTest::keyClick(dialog->QuantityEdit(), Qt::Key_Return);
    worked = !dialog->isVisible();
  });
  poll.start(20);
  // Alt+C opens the modal dialog, so this call returns only after the lambda has closed it.
  Key(Qt::Key_C, Qt::AltModifier);
  QVERIFY(worked);
  QVERIFY(questions_.isEmpty());
  // The credit note is the current document: the next number, the same
  // customer, the line negated.
  QCOMPARE(Text("invoiceNumberEdit"), QString("1001"));
  QCOMPARE(Find<QComboBox>("invoiceTypeBox")->currentText(), QString("Credit Memo"));
  QCOMPARE(Text("invoiceBillToEdit"), QString("Harbour Supplies"));
  QCOMPARE(GridRows("grInvoiceGoods", 4), QStringList({"1|Shackle|-1|$10.00"}));
  // With zero taxes the total is just −1 × 10.00.
  QCOMPARE(Total(), QString("$-10.00"));
  QVERIFY(!credit->isEnabled());  // not issued yet, and never corrected by another
}

// QTEST_MAIN creates the application and runs every private slot of the class.
QTEST_MAIN(InvoicesPageTest)
#include "invoices_page_test.moc"

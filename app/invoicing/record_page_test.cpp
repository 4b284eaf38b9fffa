/*
 * Drives the main window through its customer and inventory tabs with simulated keys and mouse
 * clicks, and checks what the record pages show and store. Each test runs between the base's
 * InitWindowTest and CleanupWindowTest. A test may seed the business database through Prepare
 * before opening the window. It then compares grid rows as "ID|text" strings, the editors' text,
 * the status message panel and the questions asked. One test closes and reopens the window to
 * check that posted records and an unsaved edit are still there afterwards.
 */
#include "app/invoicing/record_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_database.h"
#include "app/data/list_store.h"
#include "app/invoicing/customers_page.h"
#include "app/invoicing/inventory_page.h"
#include "app/invoicing/main_window_test_support.h"
#include "app/main_window.h"
#include "app/settings/settings.h"
#include "app/status_panel.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

using brellum::Answer;
using brellum::ListGrid;
using brellum::StatusMessagePanel;
using brellum::TfrmMain;

// The base supplies window_, dir_, questions_, Open and GridRows used below; window_ is replaced
// when a test reopens the window.
class RecordPageTest : public QObject, brellum::testing::MainWindowTestBase {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void customersByKeyboardSurviveARestart();
  void failedPostIsShownInRedAndTheRecordKept();
  void inventoryChecksRatesAndShowsPrices();
  void filtersAndSorting();

 private:
  // Runs fixed statements on the business database before the window opens.
  void Prepare(const std::function<void(brellum::BusinessDatabase&)>& fill);
  // Joins each row's cells with "|" starting at column 0; the default of 2 gives the ID and first
  // text column, as in "1|Acme".
  QStringList GridRows(const char* grid_name, int cols = 2);
  // Falls back to the window itself when nothing has focus, so shortcuts such as Alt+U still reach
  // it.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Types into whatever has focus, so each test moves the focus first and relies on the pages' own
  // focus moves.
  void Type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
  QString Editor(const char* name) { return window_->findChild<QLineEdit*>(name)->text(); }
};

void RecordPageTest::init() { InitWindowTest(); }

void RecordPageTest::cleanup() { CleanupWindowTest(); }

// Opens the database in dir_, runs fill and commits before Open, so the window reads these rows
// when it loads; a failed open ends the helper before fill runs.
void RecordPageTest::Prepare(const std::function<void(brellum::BusinessDatabase&)>& fill) {
  brellum::BusinessDatabase db;
  QString error;
  QVERIFY(db.Open(dir_->path(), &error));
  fill(db);
  db.Commit();
}

QStringList RecordPageTest::GridRows(const char* grid_name, int cols) {
  return MainWindowTestBase::GridRows(window_.get(), grid_name, 0, cols);
}

void RecordPageTest::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
  QTest::keyClick(target, key, modifiers);
}

// F5 is New, F2 Save and F9 Delete here, as the grid rows after each key bear out.
void RecordPageTest::customersByKeyboardSurviveARestart() {
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_U, Qt::AltModifier);  // "C&ustomers"
  QCOMPARE(window_->pcMain->currentIndex(), int(TfrmMain::kCustomersTab));
  QCOMPARE(GridRows("grCustomers"), QStringList({"|"}));  // an empty list shows one blank row

  Key(Qt::Key_F5);
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("billToEdit"));
  // New adds the grid row with the next ID at once, before anything is typed or posted.
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|"}));
  Type("Acme");
  Key(Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("billAddress1Edit"));
  Type("1 Main St");
  Key(Qt::Key_F2);
  Key(Qt::Key_F5);
  Type("Bolt");
  // The Bolt record has not been saved with F2; the second F5 posts it on the way to the third
  // record.
  Key(Qt::Key_F5);  // leaving the new customer posts it
  Type("Cider");
  // Row 3 is blank although "Cider" is typed, because the grid shows only what has been posted.
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "2|Bolt", "3|"}));
  // Replicate from the keyboard copies the name and billing address.
  window_->findChild<QWidget*>("replicateButton")->setFocus();
  Key(Qt::Key_Space);
  QCOMPARE(Editor("shipToEdit"), QString("Cider"));
  Key(Qt::Key_F2);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "2|Bolt", "3|Cider"}));

  // Up in the grid moves the current record; Delete asks first.
  window_->findChild<QWidget*>("grCustomers")->setFocus();
  Key(Qt::Key_Up);
  QCOMPARE(Editor("billToEdit"), QString("Bolt"));
  Key(Qt::Key_F9);
  QCOMPARE(questions_, QStringList({"Are you sure you want to delete this record?"}));
  // The rows keep their IDs after row 2 goes; nothing is renumbered.
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "3|Cider"}));
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("bnDeleteCustomer"));  // F9 pressed the button
  window_->findChild<QWidget*>("grCustomers")->setFocus();
  Key(Qt::Key_Up);
  QCOMPARE(Editor("billToEdit"), QString("Acme"));
  QCOMPARE(Editor("billAddress1Edit"), QString("1 Main St"));
  // An edit left unsaved is posted when the window closes.
  window_->findChild<QLineEdit*>("faxEdit")->setFocus();
  Type("555");
  // Closing the window posts the "555" typed into faxEdit, which was never saved with F2.
  window_->close();
  window_.reset();

  window_ = Open();
  QVERIFY(window_);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "3|Cider"}));
  // After reopening, the first row (Acme) is current and its fax holds the edit posted on close.
  QCOMPARE(Editor("faxEdit"), QString("555"));
  window_->findChild<QWidget*>("grCustomers")->setFocus();
  Key(Qt::Key_Down);
  QCOMPARE(Editor("shipToEdit"), QString("Cider"));
  // ID 2 was deleted and 3 is the highest left, yet the next ID is 4, so deleted IDs are not
  // handed out again here.
  QCOMPARE(window_->Database()->NextId(brellum::BusinessDatabase::Table::kCustomers), 4);
}

// The second "Acme" breaks the unique index, so its post fails inside the engine rather than in
// the page's own checks.
void RecordPageTest::failedPostIsShownInRedAndTheRecordKept() {
  // A unique index the program never makes lets a post fail on purpose.
  Prepare([](brellum::BusinessDatabase& db) { db.Aux().Exec("create unique index ByName on Customers (BillTo)"); });
  window_ = Open();
  QVERIFY(window_);
  window_->pcMain->setCurrentIndex(TfrmMain::kCustomersTab);
  Key(Qt::Key_F5);
  Type("Acme");
  Key(Qt::Key_F2);
  Key(Qt::Key_F5);
  Type("Acme");
  Key(Qt::Key_F2);
  StatusMessagePanel* panel = window_->message_panel;
  QCOMPARE(panel->state(), StatusMessagePanel::State::kError);
  // The engine's message names the index, showing that its text is passed through to the panel.
  QVERIFY2(panel->text().contains("ByName"), qPrintable(panel->text()));
  QCOMPARE(Editor("billToEdit"), QString("Acme"));  // what was typed stays
  // The grid still shows "2|", the stored blank name, not the refused "Acme".
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "2|"}));
  // Moving away is refused while the record cannot be stored.
  window_->findChild<QWidget*>("grCustomers")->setFocus();
  Key(Qt::Key_Up);
  // Up is refused: the grid stays on the row of the record that could not be posted.
  QCOMPARE(window_->findChild<ListGrid*>("grCustomers")->Row(), 2);
  window_->findChild<QLineEdit*>("billToEdit")->setFocus();
  // Appending " Two" makes the name unique, so this F2 succeeds and the row shows it.
  Type(" Two");
  Key(Qt::Key_F2);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|Acme", "2|Acme Two"}));
}

// The two settings give the default rates of a new item: "7" shows as 7.00 and the unreadable "x"
// as 0.00.
void RecordPageTest::inventoryChecksRatesAndShowsPrices() {
  brellum::Settings settings;
  settings.SetValue(u"SpinEdit1", "7");
  settings.SetValue(u"SpinEdit2", "x");  // does not read: 0
  QVERIFY(settings.Save(brellum::Settings::FileName(dir_->path())));
  window_ = Open();
  QVERIFY(window_);
  Key(Qt::Key_Y, Qt::AltModifier);  // "Inventor&y"
  QCOMPARE(window_->pcMain->currentIndex(), int(TfrmMain::kInventoryTab));
  Key(Qt::Key_F5);
  QCOMPARE(Editor("tax1Edit"), QString("7.00"));
  QCOMPARE(Editor("tax2Edit"), QString("0.00"));
  Type("Box");
  Key(Qt::Key_Tab);
  Type("12.5");
  Key(Qt::Key_Tab);
  // Ctrl+A does not select in this editor, so End and four Backspaces clear "7.00" before "250" is
  // typed.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);  // swallowed
  Key(Qt::Key_End);
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Backspace);
  Type("250");
  QCOMPARE(Editor("tax1Edit"), QString("250"));
  QTest::keyClick(window_->findChild<QWidget*>("vendorEdit"), Qt::Key_F2);
  // 250 is outside 0 to 100, so the post is refused and the focus goes back to the editor at
  // fault.
  QCOMPARE(window_->message_panel->text(), QString("The number is not in range 0 to 100!"));
  QCOMPARE(QApplication::focusWidget()->objectName(), QString("tax1Edit"));

  struct Case {
    const char* price;
    const char* rate;
    const char* message;
  };
  const char* not_amount = "Not a valid amount - enter a number with at most 10 digits before the decimal point!";
  // The first four prices are refused as amounts: not a number, infinite, too large for a double
  // (1e400), and 11 digits before the point where at most 10 are allowed. An empty rate and 100.01
  // are refused as rates.
  for (const Case& c : {Case{"nan", "7", not_amount}, Case{"inf", "7", not_amount}, Case{"1e400", "7", not_amount},
                        Case{"12345678901", "7", not_amount},
                        Case{"12.5", "", "Not a valid number - only valid numbers between 0 and 100 are "
                                         "allowed!\r\nPlease, correct it!"},
                        Case{"12.5", "100.01", "The number is not in range 0 to 100!"}}) {
    // Cleared each time so that each comparison sees only the message of this post.
    window_->message_panel->Clear();
    window_->findChild<QLineEdit*>("priceEdit")->setText(c.price);  // as pasted
    window_->findChild<QLineEdit*>("tax1Edit")->setText(c.rate);
    // F2 from a numeric editor is swallowed, so it comes from the vendor.
    QTest::keyClick(window_->findChild<QWidget*>("vendorEdit"), Qt::Key_F2);
    QCOMPARE(window_->message_panel->text(), QString(c.message));
  }
  // 100 is accepted, so the range 0 to 100 includes its ends.
  window_->findChild<QLineEdit*>("tax1Edit")->setText("100");
  window_->message_panel->Clear();
  QTest::keyClick(window_->findChild<QWidget*>("vendorEdit"), Qt::Key_F2);
  QCOMPARE(window_->message_panel->state(), StatusMessagePanel::State::kNone);
  // Five cells: the ID, the name, the price with the currency symbol and two decimals, an empty
  // cell and today's date.
  QCOMPARE(GridRows("grGoods", 5),
           QStringList({"1|Box|$12.50||" + brellum::DisplayDate(QDate::currentDate())}));
  // After the post the price editor shows the stored value with two decimals.
  QCOMPARE(Editor("priceEdit"), QString("12.50"));
}

// The mixed-case names check that sorting and the letter filters ignore case.
void RecordPageTest::filtersAndSorting() {
  Prepare([](brellum::BusinessDatabase& db) {
    int64_t id = 1;
    for (const char* name : {"apple", "Banana", "Avocado", "cherry"}) {
      db.Aux().Exec("insert into Customers (ID, BillTo) values (:ID, :Name)", {{"ID", id++}, {"Name", std::string(name)}});
    }
  });
  window_ = Open();
  QVERIFY(window_);
  window_->pcMain->setCurrentIndex(TfrmMain::kCustomersTab);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|apple", "2|Banana", "3|Avocado", "4|cherry"}));

  auto* grid = window_->findChild<ListGrid*>("grCustomers");
  QHeaderView* header = grid->horizontalHeader();
  auto press_header = [&](int x) { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5)); };
  // The first press on the name header sorts descending: cherry, Banana, Avocado, apple, with case
  // ignored.
  press_header(header->sectionViewportPosition(1) + 5);  // "Customers": names descending
  QCOMPARE(GridRows("grCustomers"), QStringList({"4|cherry", "2|Banana", "3|Avocado", "1|apple"}));
  QCOMPARE(header->sortIndicatorSection(), 1);
  // A second press on the same header turns the order ascending.
  press_header(header->sectionViewportPosition(1) + 5);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|apple", "3|Avocado", "2|Banana", "4|cherry"}));
  grid->setColumnWidth(1, 60);
  // With column 1 at 60 pixels, x+90 falls past the last column; pressing there leaves the order
  // alone.
  press_header(header->sectionViewportPosition(1) + 90);  // beside the last column: nothing
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|apple", "3|Avocado", "2|Banana", "4|cherry"}));

  // The letter labels are pressed from the keyboard too.
  auto* label_a = window_->tsCustomers->findChild<QWidget*>("lFilterA");
  label_a->setFocus();
  // Space presses the focused label. Filter A keeps names starting with "a" or "A" and keeps the
  // ascending name sort.
  Key(Qt::Key_Space);
  QCOMPARE(GridRows("grCustomers"), QStringList({"1|apple", "3|Avocado"}));
  // A pressed filter label turns dark red; 376 shows it back in blue once ALL is pressed.
  QCOMPARE(label_a->palette().color(QPalette::WindowText), QColor(128, 0, 0));
  // Saving a name the filter no longer passes takes its row out.
  auto* name = window_->findChild<QLineEdit*>("billToEdit");
  QCOMPARE(name->text(), QString("apple"));
  name->setFocus();
  name->selectAll();
  Type("Mango");
  Key(Qt::Key_F2);
  // "Mango" no longer passes filter A, so saving takes its row out and the next listed record,
  // Avocado, becomes current.
  QCOMPARE(GridRows("grCustomers"), QStringList({"3|Avocado"}));
  QCOMPARE(name->text(), QString("Avocado"));
  window_->tsCustomers->findChild<QWidget*>("lFilterALL")->setFocus();
  Key(Qt::Key_Return);
  // ALL lists every record again in the ascending name order chosen earlier, so Mango comes last.
  QCOMPARE(GridRows("grCustomers"), QStringList({"3|Avocado", "2|Banana", "4|cherry", "1|Mango"}));
  QCOMPARE(label_a->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

QTEST_MAIN(RecordPageTest)
#include "record_page_test.moc"

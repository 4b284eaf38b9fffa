/*
 * Exercises the CSV commands through the import preview and through the main window, with message
 * boxes and file choosers replaced so nothing waits on a person. previewByKeys plans a small
 * customer file against one stored customer and checks, after each key sequence, whether the
 * dialog closed, the duplicates box and the summary. The locale test switches to German so the
 * separator box appears and re-reads a comma price. The last test imports customers, exports them
 * under a filter and imports items from the tabs by mnemonics, then compares the exported bytes.
 * cleanup restores the default locale and both test hooks.
 */
#include "app/invoicing/csv_commands.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/data/business_database_test_support.h"
#include "app/invoicing/csv_import_dialog.h"
#include "app/invoicing/customers_page.h"
#include "app/main_window.h"
#include "app/settings/settings.h"
#include "app/status_panel.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

using brellum::Answer;
using brellum::CsvImportDialog;
using brellum::CsvImportPlan;
using brellum::StatusMessagePanel;
using brellum::TfrmMain;
using Table = brellum::BusinessDatabase::Table;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // An unreadable file gives empty bytes, which then fail the comparison.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Presses a mnemonic; a button so pressed clicks once its press is shown.
void AltKey(QWidget& window, Qt::Key key) {
  // The key goes to the focused widget, or to the window when nothing has focus.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key, Qt::AltModifier);
  const auto down = [&window] {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      if (button->isDown()) return true;
    }
    return false;
  };
  // Waits until no button is shown pressed, so the click it triggers has happened before the
  // caller checks anything.
  QTRY_VERIFY(!down());
}

// Presses keys in the next modal window, once it is shown.
class InNextModal : public QObject {
 public:
  // The filter is application-wide from construction, so the object must exist before the action
  // that opens the modal.
  explicit InNextModal(std::function<void(QWidget*)> keys) : keys_(std::move(keys)) {
    qApp->installEventFilter(this);
  }
  ~InNextModal() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only the first modal window shown is served: the filter is removed at once.
    if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal()) {
      qApp->removeEventFilter(this);
      // Deferred to the event loop so the keys arrive once the modal runs its own loop; the widget
      // as context drops the call if the widget is gone first.
      QTimer::singleShot(0, widget, [this, widget] { keys_(widget); });
    }
    // Events are only watched, never swallowed.
    return false;
  }

 private:
  std::function<void(QWidget*)> keys_;
};

}  // namespace

class CsvCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void previewByKeys_data();
  void previewByKeys();
  void localeSeparatorReadsPricesAgain();
  void importAndExportFromTheCustomersTab();
};

void CsvCommandsTest::cleanup() {
  QLocale::setDefault(QLocale::c());
  brellum::SetMessageBoxHandlerForTesting(nullptr);
  brellum::SetCsvFileChooserForTesting(nullptr);
}

void CsvCommandsTest::previewByKeys_data() {
  QTest::addColumn<QList<int>>("keys");  // Alt+D for each 'D', else the key itself
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<bool>("duplicates");
  QTest::addColumn<QString>("summary");
  // ACME counts as a duplicate of the stored Acme, the row with no BillTo is refused and Zeta is
  // new: 1 row added without duplicates, 2 with them.
  const QString without = "1 of 3 rows will be added as new customers; 1 refused; 1 duplicate left out.";
  const QString with = "2 of 3 rows will be added as new customers; 1 refused; 1 duplicate added too.";
  QTest::newRow("Enter imports the new rows") << QList<int>{Qt::Key_Return} << true << false << without;
  QTest::newRow("Alt+D adds the duplicates too") << QList<int>{'D', Qt::Key_Return} << true << true << with;
  QTest::newRow("twice leaves them out again") << QList<int>{'D', 'D', Qt::Key_Return} << true << false << without;
  // Escape rejects the dialog, but the duplicates box keeps the state it was given.
  QTest::newRow("Escape imports nothing") << QList<int>{'D', Qt::Key_Escape} << false << true << with;
}

void CsvCommandsTest::previewByKeys() {
  QFETCH(QList<int>, keys);
  QFETCH(bool, accepted);
  QFETCH(bool, duplicates);
  QFETCH(QString, summary);
  brellum::testing::DatabaseFixture f;
  QVERIFY(f.Open());
  f.db->Aux().Exec("insert into Customers (ID, BillTo) values (1, 'Acme')");
  f.db->Commit();
  // Default options: a point as decimal separator and no default rates.
  CsvImportPlan plan = brellum::PlanCsvImport(*f.db, Table::kCustomers, "BillTo,Phone\nACME,1\n,2\nZeta,3\n", {});
  CsvImportDialog dialog(std::move(plan), "/tmp/people.csv", nullptr);
  dialog.show();
  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  for (int key : keys) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    if (key == 'D') AltKey(dialog, Qt::Key_D);
    else QTest::keyClick(focus, Qt::Key(key));
  }
  QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
  QCOMPARE(dialog.WithDuplicates(), duplicates);
  QCOMPARE(dialog.findChild<QLabel*>("lSummary")->text(), summary);
}

void CsvCommandsTest::localeSeparatorReadsPricesAgain() {
  // The German decimal separator is a comma, so the separator box is offered.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  brellum::testing::DatabaseFixture f;
  QVERIFY(f.Open());
  const QByteArray csv = "Description;Price\nBolt;1,50\n";
  auto plan_for = [&](QChar point) {
    brellum::CsvImportOptions options;
    options.decimal_point = point;
    return brellum::PlanCsvImport(*f.db, Table::kGoods, csv, options);
  };
  CsvImportDialog dialog(plan_for(u'.'), "items.csv", plan_for);
  dialog.show();
  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  // "1,50" cannot be read with a point, so the only row is refused and Import has nothing to add.
  QVERIFY(dialog.Plan().rows[0].Refused());
  auto* import = dialog.findChild<QPushButton*>("bnImport");
  QVERIFY(!import->isEnabled());
  // Alt+S is the box's "&separator" mnemonic; ticking it reads the file again with a comma.
  AltKey(dialog, Qt::Key_S);
  QVERIFY(dialog.findChild<QCheckBox*>("cbLocaleDecimal")->isChecked());
  QVERIFY(!dialog.Plan().rows[0].Refused());
  QVERIFY(import->isEnabled());
}

void CsvCommandsTest::importAndExportFromTheCustomersTab() {
  QTemporaryDir dir;
  // Default settings give the known default tax rate checked at the end.
  brellum::AppSettings().ResetToDefaults();
  QStringList questions;
  brellum::SetMessageBoxHandlerForTesting([&questions](const QString& text, bool) {
    questions.append(text);
    return Answer::kNo;
  });
  const QString in = dir.filePath("in.csv");
  const QString out = dir.filePath("out.csv");
  // A byte-order mark, semicolons, a header in other case, a quoted comma, a line break inside
  // quotes and a column the list does not have.
  QVERIFY(WriteFile(in, "\xEF\xBB\xBF" "billto;BillAddress1;Shoe size\r\n\"Ávila, Ana\";\"Calle 1\nPiso 2\";42\r\nBeta;;\r\n"));
  QString chosen;
  // Save gets out.csv and Open gets in.csv, and the answer is kept so each test step can see which
  // one was asked.
  brellum::SetCsvFileChooserForTesting([&](bool save, const QString&) { return chosen = save ? out : in; });
  {
    // The window lives in this block so it is gone before the store is released and the exported
    // file is compared.
    TfrmMain window(dir.path());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_U, Qt::AltModifier);  // "C&ustomers"
    QCOMPARE(window.pcMain->currentIndex(), int(TfrmMain::kCustomersTab));

    // Return in the preview presses its default button, Import.
    InNextModal enter([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    AltKey(window, Qt::Key_I);
    QCOMPARE(chosen, in);
    auto* grid = window.findChild<brellum::ListGrid*>("grCustomers");
    QCOMPARE(grid->RowCount(), 3);
    QCOMPARE(grid->Cell(1, 1), QString("Ávila, Ana"));
    QCOMPARE(grid->Cell(1, 2), QString("Beta"));
    auto* panel = window.findChild<StatusMessagePanel*>("pnMessage");
    QCOMPARE(panel->text(), QString("2 customers imported from \"%1\"").arg(in));
    QCOMPARE(panel->state(), StatusMessagePanel::State::kInformation);

    // Under a filter Export asks; No writes every customer.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.tsCustomers->findChild<QWidget*>("lFilterB")->setFocus();
    // Space on the filter box applies it, so the grid then lists one customer fewer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(grid->RowCount(), 2);
    // Alt+P is the "Ex&port…" mnemonic; the handler answers No, so all customers are written.
    AltKey(window, Qt::Key_P);
    QCOMPARE(questions,
             QStringList({"The list shows 1 of 2 customers. Export only those shown? Answer No to export all 2."}));
    QCOMPARE(chosen, out);
    QCOMPARE(panel->text(), QString("2 customers written to \"%1\"").arg(out));

    // Items on their own tab; a missing tax column gives the default rates.
    QVERIFY(WriteFile(in, "Description;Price\nBolt;0.25\n"));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Y, Qt::AltModifier);  // "Inventor&y"
    InNextModal enter_items([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    AltKey(window, Qt::Key_I);
    auto* goods = window.findChild<brellum::ListGrid*>("grGoods");
    QCOMPARE(goods->RowCount(), 2);
    QCOMPARE(goods->Cell(1, 1), QString("Bolt"));
    QCOMPARE(goods->Cell(2, 1), QString("$0.25"));
    // The file has no tax columns, so the item got the default rate from the settings.
    QCOMPARE(window.findChild<QLineEdit*>("tax1Edit")->text(), QString("7.00"));
  }
  // Releases the engine's store for the database file once the window is gone.
  frim::TPFSManager::Instance().ReleaseContainerStore(dir.filePath("Brellum.edb").toStdString());
  // IDs follow the import order, every field of the table is written in its order, rows end in
  // CRLF, and only values with a comma or a line break are quoted, the line break kept inside.
  QCOMPARE(ReadFile(out), QByteArray("ID,BillTo,ShipTo,BillAddress1,ShipAddress1,BillAddress2,ShipAddress2,"
                                     "BillAddress3,ShipAddress3,Phone,Fax,Email,Notes\r\n"
                                     "1,\"Ávila, Ana\",,\"Calle 1\nPiso 2\",,,,,,,,,\r\n"
                                     "2,Beta,,,,,,,,,,,\r\n"));
}

QTEST_MAIN(CsvCommandsTest)
#include "csv_commands_test.moc"

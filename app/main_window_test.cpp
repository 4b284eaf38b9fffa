/*
 * Tests the main window end to end by opening a real TfrmMain over a fresh temporary data folder
 * and driving it with simulated keys, mouse enter and leave events, dialogs and engine calls. init
 * gives each test its own folder, default settings and a message box handler that records the text
 * instead of showing a box, so message counts and texts can be checked. OpenWindow waits until the
 * window is exposed before a test touches it, because start-up runs while it opens. Modal dialogs
 * are driven from timers that fire inside their event loops.
 */
#include "app/main_window.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/invoicing/customers_page.h"
#include "app/invoicing/inventory_page.h"
#include "app/invoicing/invoices_page.h"
#include "app/invoicing/report_window.h"
#include "app/invoicing/list_page.h"
#include "app/widgets/link_label.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "app/settings/options_dialog.h"
#include "app/settings/settings.h"
#include "app/status_panel.h"
#include "app/data/business_database.h"
#include "engine/access/frim_database.h"
#include "engine/platform/hooks.h"
#include "engine/query/frim_query.h"
#include "engine/storage/pfs_manager.h"

using brellum::Answer;
using brellum::ListGrid;
using brellum::Settings;
using brellum::StatusMessagePanel;
using brellum::TfrmMain;

// Each private slot runs as a separate test, with init before it and cleanup after it, and each
// `_data` slot supplies rows to the slot of the same name.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test so that no test sees the settings, messages or files of another.
  void init();
  void cleanup();

  void numericEditorsTakeDigitsAndThePointOnly();
  void numericEntryKeys_data();
  void numericEntryKeys();
  void functionKeys_data();
  void functionKeys();
  void resizeCentresOrPinsTheWorkArea_data();
  void resizeCentresOrPinsTheWorkArea();
  void statusMessageColoursAndClearing();
  void newStatusMessageRestartsTheTimer();
  void hintsGoToTheHintPanel();
  void startUpFillsTheWindowFromTheSettings();
  void startUpErrorIsShownAndTheWindowStillOpens();
  void startUpRefusesAnImpossibleLogo();
  void fileWithoutRoomForPaymentsOpensWithANote();
  void restoreRequestUnminimises();
  void engineMessagesAndPasswordPromptsReachTheUser();
  void optionsDialog_data();
  void optionsDialog();
  void reportsCountWhatTheEditorsHold();

 private:
  // Creates, shows and waits for a window over `data_dir`; returns null when the window never
  // became exposed, so every caller checks the result with QVERIFY.
  std::unique_ptr<TfrmMain> OpenWindow(const QString& data_dir);

  std::unique_ptr<QTemporaryDir> data_dir_;  // a fresh one for every test
  // The texts of message boxes raised during the current test, in the order they were raised.
  QStringList messages_;
};

void MainWindowTest::init() {
  // A new folder per test keeps one test's settings file and database away from the next.
  data_dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(data_dir_->isValid());
  messages_.clear();
  // Every box is answered No without being shown, so a start-up error or question cannot block the
  // test and the text can be asserted afterwards.
  brellum::SetMessageBoxHandlerForTesting([this](const QString& text, bool) {
    messages_.append(text);
    return Answer::kNo;
  });
  // The application settings object is shared by all tests, so values saved by a previous test are
  // cleared here.
  brellum::AppSettings().ResetToDefaults();
}

// Removes the recording handler so it does not outlive the test whose list it appends to.
void MainWindowTest::cleanup() { brellum::SetMessageBoxHandlerForTesting(nullptr); }

std::unique_ptr<TfrmMain> MainWindowTest::OpenWindow(const QString& data_dir) {
  auto window = std::make_unique<TfrmMain>(data_dir);
  window->show();
  // Start-up and the later layout only settle once the window is on screen; a window that never
  // appears is reported as null.
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  return window;
}

// ---------------------------------------------------------------------------
// Keys

void MainWindowTest::numericEditorsTakeDigitsAndThePointOnly() {
  // Typing a mix of letters, signs, spaces, points and digits must leave only the digits and the
  // point: "x1-2.5 a,9" becomes "12.59".
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // The window registers exactly nine number-only editors across the three tabs.
  QCOMPARE(window->NumericEditors().size(), 9);
  for (QLineEdit* editor : window->NumericEditors()) {
    editor->setEnabled(true);  // the editors of an empty list are off
    editor->clear();
    QTest::keyClicks(editor, "x1-2.5 a,9");
    QCOMPARE(editor->text(), QString("12.59"));
  }
  // Other editors are left alone.
  QLineEdit* description = window->tsInvoices->findChild<QLineEdit*>("lineDescriptionEdit");
  description->setEnabled(true);  // off while there is no line
  QTest::keyClicks(description, "Box 1");
  QCOMPARE(description->text(), QString("Box 1"));
}

// Each row presses one key in the quantity editor, which holds "12" with the caret at the end, and
// gives the text expected afterwards.
void MainWindowTest::numericEntryKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("expected");  // the editor held "12" with the caret at the end

  QTest::newRow("digit") << int(Qt::Key_7) << int(Qt::NoModifier) << "127";
  QTest::newRow("keypad digit") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "127";
  QTest::newRow("point") << int(Qt::Key_Period) << int(Qt::NoModifier) << "12.";
  QTest::newRow("keypad point") << int(Qt::Key_Period) << int(Qt::KeypadModifier) << "12.";
  // Backspace is let through, so it removes the 2 before the caret.
  QTest::newRow("backspace") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "1";
  QTest::newRow("home then digit") << int(Qt::Key_Home) << int(Qt::NoModifier) << "12";
  // Letters, minus, keypad plus, comma and space are all swallowed, and the text stays "12".
  QTest::newRow("letter") << int(Qt::Key_Q) << int(Qt::NoModifier) << "12";
  QTest::newRow("minus") << int(Qt::Key_Minus) << int(Qt::NoModifier) << "12";
  QTest::newRow("keypad plus") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << "12";
  QTest::newRow("comma") << int(Qt::Key_Comma) << int(Qt::NoModifier) << "12";
  QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "12";
  // Ctrl+A is swallowed too, so the caret stays at the end and the text is unchanged.
  QTest::newRow("ctrl+a then digit keeps the caret") << int(Qt::Key_A) << int(Qt::ControlModifier) << "12";
}

void MainWindowTest::numericEntryKeys() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, expected);
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  QLineEdit* quantity = window->tsInvoices->findChild<QLineEdit*>("lineQuantityEdit");
  quantity->setEnabled(true);  // off while there is no line
  quantity->setText("12");
  // Puts the caret after "12" so that an accepted digit is appended, as the "127" row expects.
  quantity->end(false);
  QTest::keyClick(quantity, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(quantity->text(), expected);
}

// Each row chooses a tab, the control that gets focus, a key with modifiers, an optional button to
// switch off, and the single button expected to run, or none.
void MainWindowTest::functionKeys_data() {
  QTest::addColumn<int>("tab");
  QTest::addColumn<QString>("target");  // the control that has the focus
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("disabled");  // a button switched off first
  QTest::addColumn<QString>("clicked");   // the button that ran, "" for none

  const int none = Qt::NoModifier;
  QTest::newRow("customers F5") << 0 << "grCustomers" << int(Qt::Key_F5) << none << "" << "bnNewCustomer";
  QTest::newRow("customers F2") << 0 << "billToEdit" << int(Qt::Key_F2) << none << "" << "bnSaveCustomer";
  QTest::newRow("customers F9") << 0 << "grCustomers" << int(Qt::Key_F9) << none << "" << "bnDeleteCustomer";
  QTest::newRow("inventory F5") << 1 << "grGoods" << int(Qt::Key_F5) << none << "" << "bnNewGoods";
  QTest::newRow("inventory F2") << 1 << "descriptionEdit" << int(Qt::Key_F2) << none << "" << "bnSaveGoods";
  QTest::newRow("invoices F9") << 2 << "grInvoices" << int(Qt::Key_F9) << none << "" << "bnDeleteInvoice";
  // On the invoices tab F5 runs New invoice even when the focus is in an editor of the invoice
  // lines.
  QTest::newRow("invoices F5 from a line editor") << 2 << "lineDescriptionEdit" << int(Qt::Key_F5) << none << ""
                                                  << "bnNewInvoice";
  // With Ctrl, Shift or Alt held, the function keys run nothing.
  QTest::newRow("ctrl held") << 1 << "grGoods" << int(Qt::Key_F5) << int(Qt::ControlModifier) << "" << "";
  QTest::newRow("shift held") << 2 << "grInvoices" << int(Qt::Key_F2) << int(Qt::ShiftModifier) << "" << "";
  QTest::newRow("alt held") << 0 << "grCustomers" << int(Qt::Key_F9) << int(Qt::AltModifier) << "" << "";
  // A disabled button is not clicked by its key.
  QTest::newRow("button disabled") << 1 << "grGoods" << int(Qt::Key_F2) << none << "bnSaveGoods" << "";
  // Only the buttons of the tab that is shown count, so switching off the customers Save button
  // does not stop F2 on the inventory tab.
  QTest::newRow("other tab's button disabled") << 1 << "grGoods" << int(Qt::Key_F2) << none
                                               << "bnSaveCustomer" << "bnSaveGoods";
  // A numeric editor swallows the function keys itself, so no button runs.
  QTest::newRow("numeric editor swallows F5") << 1 << "priceEdit" << int(Qt::Key_F5) << none << "" << "";
  QTest::newRow("quantity swallows F9") << 2 << "lineQuantityEdit" << int(Qt::Key_F9) << none << "" << "";
  QTest::newRow("other key") << 0 << "grCustomers" << int(Qt::Key_F4) << none << "" << "";
}

void MainWindowTest::functionKeys() {
  QFETCH(int, tab);
  QFETCH(QString, target);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, disabled);
  QFETCH(QString, clicked);

  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  window->pcMain->setCurrentIndex(tab);
  QStringList ran;
  // Connects to the New, Save and Delete buttons of all three pages, so a key that wrongly reaches
  // another tab's button would also show up in `ran`.
  for (int index = 0; index < 3; ++index) {
    brellum::ListPage* page = window->Page(index);
    for (QPushButton* button : {page->NewButton(), page->SaveButton(), page->DeleteButton()}) {
      connect(button, &QPushButton::clicked, this, [&ran, button] { ran << button->objectName(); });
      button->setEnabled(button->objectName() != disabled);
    }
  }
  auto* receiver = window->findChild<QWidget*>(target);
  QVERIFY(receiver);
  // Some targets start disabled while their list is empty, and a disabled widget cannot take
  // focus.
  receiver->setEnabled(true);
  receiver->setFocus();
  QTest::keyClick(receiver, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  QCOMPARE(ran, clicked.isEmpty() ? QStringList() : QStringList{clicked});
  // Save and Delete leave the focus on the button that was clicked; New moves it on into the
  // page's first editor, so it is not checked here.
  if (!clicked.isEmpty() && !clicked.startsWith("bnNew")) {  // New goes on into the first editor
    QCOMPARE(window->focusWidget()->objectName(), clicked);  // the focus moved to the button
  }
}

// ---------------------------------------------------------------------------
// Resizing

void MainWindowTest::resizeCentresOrPinsTheWorkArea_data() {
  QTest::addColumn<QSize>("window");
  QTest::addColumn<QPoint>("work_area");

  QTest::newRow("design size") << QSize(846, 573) << QPoint(69, 37);
  // 1046 x 773 gives x = 69 + (1046 - 69 - 777) / 2 = 169 and y = 37 + (773 - 19 - 37 - 517) / 2 =
  // 137.
  QTest::newRow("larger") << QSize(1046, 773) << QPoint(169, 137);
  // Spare space is halved with integer division: 2 spare columns give x 70, and 127 spare rows
  // give 63, so y is 100.
  QTest::newRow("odd spare pixels") << QSize(848, 700) << QPoint(70, 100);
  // The window is wide enough to centre horizontally (x 146) but too short to centre vertically,
  // so y stays pinned at 37.
  QTest::newRow("wider, too low") << QSize(1000, 400) << QPoint(146, 37);
  QTest::newRow("narrower, taller") << QSize(500, 800) << QPoint(69, 150);
  // Smaller than the work area in both directions, so it is pinned at (69, 37).
  QTest::newRow("too small") << QSize(600, 400) << QPoint(69, 37);
}

void MainWindowTest::resizeCentresOrPinsTheWorkArea() {
  QFETCH(QSize, window);
  QFETCH(QPoint, work_area);
  auto main = OpenWindow(data_dir_->path());
  QVERIFY(main);
  main->resize(window);
  // The resize reaches the window asynchronously, so the test waits for the new size before
  // checking the layout.
  QTRY_COMPARE(main->size(), window);
  // The central widget fills the window except for the 19-pixel status bar.
  QCOMPARE(main->centralWidget()->size(), window - QSize(0, TfrmMain::kStatusBarHeight));

  QCOMPARE(main->pnWork->pos(), work_area);
  QCOMPARE(main->pnWork->size(), TfrmMain::kWorkAreaSize);
  // Options 20 above the work area's top (in the left panel), Reports, Help
  // and About 20 below the one before, Exit at the panel's bottom.
  QCOMPARE(main->bnOptions->y(), work_area.y() - 20);
  // The buttons are 45 high with 20-pixel gaps. At the design size Options is at 17, Reports at
  // 82, Help at 147 and About at 212.
  QCOMPARE(main->bnReports->y(), main->bnOptions->y() + 45 + 20);
  QCOMPARE(main->bnHelp->y(), main->bnReports->y() + 45 + 20);
  QCOMPARE(main->bnAbout->y(), main->bnHelp->y() + 45 + 20);
  // Exit is placed against the bottom of the left panel, for example at 517 - 45 = 472 at the
  // design size.
  QCOMPARE(main->bnExit->y(), main->pnLeft->height() - 45);
  QCOMPARE(main->pnLeft->height(), main->centralWidget()->height() - TfrmMain::kTopPanelHeight);
  // The banner stays centred.
  QVERIFY(qAbs(main->lTop->geometry().center().x() - window.width() / 2) <= 1);
}

// ---------------------------------------------------------------------------
// Status messages and hints

void MainWindowTest::statusMessageColoursAndClearing() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  StatusMessagePanel* panel = window->message_panel;
  // Samples a pixel near the panel's right edge as it is actually painted, so the check covers the
  // colour drawn and not just the state.
  auto painted = [panel] { return panel->grab().toImage().pixelColor(panel->width() - 3, 3); };
  const QColor button_face = panel->palette().color(QPalette::Button);
  QCOMPARE(panel->state(), StatusMessagePanel::State::kNone);
  QCOMPARE(painted(), button_face);

  window->WriteToSecondPanel("Please wait until customers database is loaded", false);
  QCOMPARE(panel->state(), StatusMessagePanel::State::kInformation);
  QCOMPARE(panel->text(), QString("Please wait until customers database is loaded"));
  QCOMPARE(painted(), QColor(0, 128, 0));

  window->WriteToSecondPanel("Not a valid quantity. Please enter a correct number", true);
  QCOMPARE(panel->state(), StatusMessagePanel::State::kError);
  QCOMPARE(painted(), QColor(255, 0, 0));

  // Shortens the clearing delay so the test does not have to wait the full ten seconds.
  panel->SetClearAfterMs(20);
  window->WriteToSecondPanel("Invalid Starting number! Default value was written!", true);
  // Once cleared, the panel has no state, no text and the plain button colour again.
  QTRY_COMPARE(panel->state(), StatusMessagePanel::State::kNone);
  QCOMPARE(panel->text(), QString());
  QCOMPARE(painted(), button_face);
}

void MainWindowTest::newStatusMessageRestartsTheTimer() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  StatusMessagePanel* panel = window->message_panel;
  const QTimer& timer = panel->ClearTimer();
  QCOMPARE(timer.interval(), 10000);

  window->WriteToSecondPanel("first", false);
  QVERIFY(timer.isActive());
  // Waits until more than 30 ms of the first message's ten seconds have passed, so a restart can
  // be told apart from a timer that is still running.
  QTRY_VERIFY(timer.remainingTime() < 10000 - 30);  // some of the ten seconds went by
  const int left_of_first = timer.remainingTime();
  window->WriteToSecondPanel("second", true);
  // The second message must start the timer again, so more time is left than for the first
  // message.
  QVERIFY2(timer.remainingTime() > left_of_first,
           qPrintable(QString("%1 <= %2").arg(timer.remainingTime()).arg(left_of_first)));  // the ten seconds start again
  QCOMPARE(panel->text(), QString("second"));
}

void MainWindowTest::hintsGoToTheHintPanel() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  auto hover = [](QWidget* widget) {
    // Sends the enter event straight to the widget, so the hint is routed without moving the real
    // mouse.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &enter);
  };
  hover(window->findChild<QLineEdit*>("billToEdit"));
  QCOMPARE(window->hint_panel->text(), QString("Customer name. This field is required"));
  hover(window->bnOptions);
  QCOMPARE(window->hint_panel->text(), QString("Show the program settings window"));
  hover(window->bnReports);
  QCOMPARE(window->hint_panel->text(), QString("Sales, taxes, paid and owed of a period"));
  brellum::LinkLabel* b = window->tsCustomers->FilterLabels()[1];
  // A filter label shows no tool tip of its own, yet hovering it still fills the hint panel.
  QCOMPARE(b->toolTip(), QString());  // filter labels have no tool tip of their own
  hover(b);
  QCOMPARE(window->hint_panel->text(), QString("Show customers with names starting with B"));
  // Leaving the control empties the hint panel.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  QCOMPARE(window->hint_panel->text(), QString());
}

// ---------------------------------------------------------------------------
// Start-up

void MainWindowTest::startUpFillsTheWindowFromTheSettings() {
  // Writes a settings file before the window opens, so start-up must read it.
  Settings stored;
  // A first tax name with an empty second one gives one tax level.
  stored.SetValue(u"Edit8", "VAT");
  stored.SetValue(u"Edit9", "");
  stored.SetValue(u"Edit51", "EUR");
  stored.SetValue(u"Edit34", "Factura");
  // The payment types, joined by the separator string the settings file uses; the box shows them
  // after a leading blank entry.
  stored.SetValue(u"StringGrid1", "Cash<BRL_INI_Sep.>Wire<BRL_INI_Sep.>2<BRL_INI_Sep.>");
  QVERIFY(stored.Save(Settings::FileName(data_dir_->path())));

  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // Valid settings must not raise a single message box; if any appear, they are printed.
  QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
  QCOMPARE(window->windowTitle(), QString("Brellum - Standard version 3.0"));
  QCOMPARE(window->lTop->text(), QString("Brellum version 3.0"));
  QCOMPARE(window->pcMain->currentWidget(), window->tsInvoices);  // shown first
  QCOMPARE(window->pcMain->tabText(0), QString("C&ustomers"));

  brellum::InvoicesPage* invoices = window->tsInvoices;
  auto items = [](QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  };
  QCOMPARE(items(invoices->findChild<QComboBox*>("paymentTypeBox")), QStringList({" ", "Cash", "Wire"}));
  QCOMPARE(items(invoices->findChild<QComboBox*>("shippedByBox")).first(), QString(" "));
  QCOMPARE(items(invoices->findChild<QComboBox*>("shippedByBox")).size(), 8);
  // The invoice type at index 4, "Invoice" by default, is replaced by the stored "Factura".
  QCOMPARE(items(invoices->findChild<QComboBox*>("invoiceTypeBox")),
           QStringList({"Bill", "Credit Memo", "Draft", "Estimate", "Factura", "Purchase Order",
                        "Quote", "Receipt", "Statement"}));
  QCOMPARE(items(invoices->findChild<QComboBox*>("termTypeBox")), QStringList({"Due On Receipt", "Paid", "Pay Later"}));
  // The payment-type box sits in the same column as the net-days box.
  QCOMPARE(invoices->findChild<QComboBox*>("paymentTypeBox")->x(), invoices->findChild<QWidget*>("netDaysBox")->x());

  // One tax level: the second tax is hidden everywhere and the rows move up.
  QCOMPARE(window->TaxLevels(), 1);
  auto goods = [&](const char* name) { return window->tsGoods->findChild<QWidget*>(name); };
  QCOMPARE(static_cast<QLabel*>(goods("lTax1Goods"))->text(), QString(" VAT: "));
  QVERIFY(goods("tax1Edit")->isVisibleTo(window->tsGoods));
  QVERIFY(!goods("tax2Edit")->isVisibleTo(window->tsGoods));
  QVERIFY(!goods("lTax2Goods")->isVisibleTo(window->tsGoods));
  QVERIFY(!invoices->findChild<QWidget*>("lineTax2Edit")->isVisibleTo(invoices));
  QCOMPARE(goods("vendorEdit")->y(), 107);
  QWidget* memo = goods("itemNotesMemo");
  QCOMPARE(memo->geometry(), QRect(memo->x(), 139, memo->width(), 282));
  QCOMPARE(invoices->findChild<QWidget*>("lineVendorEdit")->y(), 299);
  QCOMPARE(invoices->findChild<QLabel*>("lCurrencyShipping")->text(), QString("EUR"));
  ListGrid* lines = invoices->findChild<ListGrid*>("grInvoiceGoods");
  QStringList headers;
  for (int col = 0; col < lines->ColCount(); ++col) headers << lines->Cell(col, 0);
  // The line grid has six columns, one tax column only, and its header is named after the first
  // tax.
  QCOMPARE(headers, QStringList({"ID", "Description", "Quantity", "Price", "VAT (%)", "Vendor"}));

  QCOMPARE(window->tsCustomers->FilterLabels().size(), size_t(27));
  QCOMPARE(window->tsInvoices->FilterLabels().size(), size_t(13));
  QCOMPARE(window->tsGoods->FilterLabels().back()->statusTip(), QString("Show all items "));
  QCOMPARE(window->tsInvoices->FilterLabels()[9]->statusTip(),
           QString("Show invoices created in Octomber"));
  // Two rows: the grid's header row and one blank data row for the empty list.
  QCOMPARE(window->tsCustomers->findChild<ListGrid*>("grCustomers")->RowCount(), 2);  // one blank data row
}

void MainWindowTest::startUpErrorIsShownAndTheWindowStillOpens() {
  // A data folder that is a file: the settings cannot be read or written.
  const QString not_a_folder = data_dir_->filePath("plain-file");
  QFile file(not_a_folder);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();

  auto window = OpenWindow(not_a_folder);
  QVERIFY(window);
  // The settings come first, then the database, each with its own message.
  QCOMPARE(messages_.size(), 2);
  QVERIFY(messages_[0].contains("settings could not be read"));
  QVERIFY(messages_[1].contains("Brellum.edb"));
  QVERIFY(!window->SettingsLoaded());  // so Options will not write them
  QVERIFY(!window->Database());
  QVERIFY(window->isVisible());
  // The defaults are in use.
  QCOMPARE(window->tsInvoices->findChild<QComboBox*>("invoiceTypeBox")->itemText(4), QString("Invoice"));
  QCOMPARE(window->TaxLevels(), 2);
}

void MainWindowTest::fileWithoutRoomForPaymentsOpensWithANote() {
  const QString path = data_dir_->filePath("Brellum.edb");
  {
    // Creates a working database file, which is closed again when this scope ends.
    brellum::BusinessDatabase db;
    QString error;
    QVERIFY2(db.Open(data_dir_->path(), &error), qPrintable(error));
  }
  // Lets go of the engine's hold on the file so it can be opened again through the engine's own
  // classes.
  frim::TPFSManager::Instance().ReleaseContainerStore(path.toStdString());
  {
    // A Payments table of other fields, which the program cannot use.
    frim::TFrimDatabase database;
    database.SetDatabaseFileName(path.toStdString());
    database.SetDatabaseName("alter");
    frim::TFrimQuery query;
    query.SetDatabaseName("alter");
    // Replaces the Payments table with one whose fields the program cannot use.
    for (const char* sql : {"drop table Payments", "create table Payments (ID largeint, Amount varchar(10))"}) {
      query.SetSQL(sql);
      query.ExecSQL();
    }
    database.Commit();
  }
  // Releases the file again, so the window opens it from disk with the changed table.
  frim::TPFSManager::Instance().ReleaseContainerStore(path.toStdString());

  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // An unusable Payments table gives no box: payments are switched off and an information message
  // in the status bar says so.
  QVERIFY(messages_.isEmpty());  // no box: the program works as before
  QVERIFY(window->Database());
  QVERIFY(!window->Database()->PaymentsOn());
  StatusMessagePanel* panel = window->message_panel;
  QCOMPARE(panel->state(), StatusMessagePanel::State::kInformation);
  QVERIFY2(panel->text().startsWith("Payments are off"), qPrintable(panel->text()));
}

void MainWindowTest::startUpRefusesAnImpossibleLogo() {
  Settings stored;
  stored.SetValue(u"Edit51", "EUR");
  // A logo size of 4096 x 4096 is refused at start-up with one message that names the size.
  stored.SetValue(u"Image1", "4096,4096,");
  QVERIFY(stored.Save(Settings::FileName(data_dir_->path())));

  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  QCOMPARE(messages_.size(), 1);
  QVERIFY2(messages_[0].contains("logo") && messages_[0].contains("4096 x 4096"), qPrintable(messages_[0]));
  // The refused logo does not count as a settings failure: the other values are kept and only
  // Image1 is reset to "0,0,".
  QVERIFY(window->SettingsLoaded());
  QCOMPARE(brellum::AppSettings().Value(u"Image1"), QString("0,0,"));
  QCOMPARE(brellum::AppSettings().Value(u"Edit51"), QString("EUR"));
}

void MainWindowTest::restoreRequestUnminimises() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // Minimising is asynchronous, so the test waits for it before asking for the restore.
  window->showMinimized();
  QTRY_VERIFY(window->isMinimized());
  window->OnAppMessage();
  QTRY_VERIFY(!window->isMinimized());
  QVERIFY(window->isVisible());
}

void MainWindowTest::engineMessagesAndPasswordPromptsReachTheUser() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // Engine messages go through the window's message box handler while the window exists.
  frim::ShowMessage("Disk is full");
  QCOMPARE(messages_, QStringList({"Disk is full"}));

  for (bool confirm : {true, false}) {
    // Fires once the password dialog's event loop runs inside PromptPassword, checks the dialog,
    // then accepts or cancels it.
    QTimer::singleShot(0, this, [confirm] {
      auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->labelText(), QString("Password for Brellum.edb"));
      QCOMPARE(box->textEchoMode(), QLineEdit::Password);
      box->setTextValue("open sesame");
      confirm ? box->accept() : box->reject();
    });
    std::string password = "unchanged";
    // PromptPassword returns whether the dialog was accepted, and it changes `password` only then.
    QCOMPARE(frim::PromptPassword("Password for Brellum.edb", password), confirm);
    QCOMPARE(password, std::string(confirm ? "open sesame" : "unchanged"));
  }

  // Without the window nothing is shown any more.
  window.reset();
  frim::ShowMessage("Nobody listens");
  QCOMPARE(messages_.size(), 1);
}

void MainWindowTest::optionsDialog_data() {
  QTest::addColumn<bool>("ok");
  QTest::newRow("OK keeps and shows the changes") << true;
  QTest::newRow("Cancel keeps nothing") << false;
}

void MainWindowTest::optionsDialog() {
  QFETCH(bool, ok);
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  int changed_calls = 0;
  // Counts the callbacks, which the window runs only after the dialog's settings were saved.
  window->OnSettingsChanged = [&changed_calls](bool) { ++changed_calls; };

  // Edit the dialog as a person would, once it is up.
  QTimer::singleShot(0, this, [ok] {
    auto* options = qobject_cast<brellum::TfrmOptions*>(QApplication::activeModalWidget());
    QVERIFY(options);
    options->findChild<QLineEdit*>("Edit9")->setText("");
    options->findChild<QLineEdit*>("Edit51")->setText("CHF");
    options->findChild<QLineEdit*>("Edit38")->setText("Account");
    ok ? options->accept() : options->reject();
  });
  window->bnOptions->click();

  const Settings& settings = brellum::AppSettings();
  Settings stored;
  // Cancel may leave no settings file at all; when there is one, it must load.
  QVERIFY(!QFile::exists(window->SettingsPath()) || stored.Load(window->SettingsPath()));
  if (ok) {
    QCOMPARE(changed_calls, 1);
    QCOMPARE(settings.Value(u"Edit51"), QString("CHF"));
    QCOMPARE(stored.Value(u"Edit51"), QString("CHF"));  // written to the file
    // With the second tax name cleared, there is one tax level again, and the line grid is down to
    // six columns.
    QCOMPARE(window->TaxLevels(), 1);
    QCOMPARE(window->tsGoods->findChild<QLabel*>("lCurrencyGoods")->text(), QString("CHF"));
    QCOMPARE(window->tsInvoices->findChild<QComboBox*>("invoiceTypeBox")->itemText(8), QString("Account"));
    QCOMPARE(window->tsInvoices->findChild<ListGrid*>("grInvoiceGoods")->ColCount(), 6);
  } else {
    // Cancel runs no callback and changes nothing: the "$" currency, "Statement" at index 8 and
    // two tax levels remain.
    QCOMPARE(changed_calls, 0);
    QCOMPARE(settings.Value(u"Edit51"), QString("$"));
    QCOMPARE(window->TaxLevels(), 2);
    QCOMPARE(window->tsGoods->findChild<QLabel*>("lCurrencyGoods")->text(), QString("$"));
    QCOMPARE(window->tsInvoices->findChild<QComboBox*>("invoiceTypeBox")->itemText(8), QString("Statement"));
  }
}

void MainWindowTest::reportsCountWhatTheEditorsHold() {
  auto window = OpenWindow(data_dir_->path());
  QVERIFY(window);
  // The window must be the active one for the key presses below to reach it.
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  // A new invoice, typed and not saved: the report posts it first.
  QTest::keyClick(window->tsInvoices, Qt::Key_F5);
  QTest::keyClicks(QApplication::focusWidget(), "Acme");
  auto* shipping = window->tsInvoices->findChild<QLineEdit*>("shippingEdit");
  shipping->setFocus();
  shipping->selectAll();
  QTest::keyClicks(shipping, "12.5");
  QString totals;
  // Read as soon as the window is up, then closed.
  QTimer watch;
  connect(&watch, &QTimer::timeout, this, [&totals] {
    if (auto* reports = qobject_cast<brellum::ReportWindow*>(QApplication::activeModalWidget())) {
      const brellum::ReportFigures& f = reports->Report().totals;
      totals = QString("%1 %2").arg(f.documents).arg(QString::fromStdString(f.total.ToText2()));
      reports->reject();
    }
  });
  watch.start(10);
  // The mnemonic presses the button, which clicks as its press animation ends.
  QTest::keyClick(shipping, Qt::Key_R, Qt::AltModifier);
  QTRY_COMPARE(totals, QString("1 12.50"));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

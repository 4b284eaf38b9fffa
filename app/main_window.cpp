/*
 * Runs the main window. It lays out a banner, a left column of command buttons, a fixed-size tab
 * area centred in the space left over, and a status bar. At start it loads the settings, opens the
 * database, builds one store per table, attaches the stores to the customer, inventory and invoice
 * pages, and runs a daily backup when one is due. A filter on the whole application sees each key
 * press meant for this window first: it swallows keys that a numeric editor must not get and
 * offers unmodified keys to the current page. Reports, restore and close first post pending edits.
 * CloseDatabase detaches the pages before it frees their stores and then the database.
 */
#include "app/main_window.h"

#include <exception>

#include <QApplication>
#include <QDateTime>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "app/about_box.h"
#include "app/data/backup.h"
#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "app/data/issue_store.h"
#include "app/data/list_store.h"
#include "app/money/money.h"
#include "app/invoicing/customers_page.h"
#include "app/engine_hooks.h"
#include "app/help_file.h"
#include "app/invoicing/inventory_page.h"
#include "app/invoicing/invoice_lines_page.h"
#include "app/invoicing/invoices_page.h"
#include "app/data/period_records.h"
#include "app/invoicing/overdue_panel.h"
#include "app/invoicing/report_window.h"
#include "app/restore_dialog.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "app/widgets/mnemonic_yield.h"
#include "app/single_instance.h"
#include "app/status_panel.h"
#include "app/settings/options_dialog.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/extra_settings.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

// Keys a numeric editor lets through: editing and caret keys, the digits of
// the main keyboard and the keypad, the decimal point (prices, rates and
// quantities have decimals) and Tab, which only moves the focus on.
bool NumericEntryAllows(int key) {
  // Digit keys match by key code, and keypad digits carry the same codes (with KeypadModifier), so
  // both pass. Only Key_Period is allowed as a separator, and there is no minus key, so "12.5" can
  // be typed but "-3" or "12,5" cannot.
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Period:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    default:
      return key >= Qt::Key_0 && key <= Qt::Key_9;
  }
}

}  // namespace

// BuildFrame must run before the numeric editors are collected, because the pages are created
// inside it.
TfrmMain::TfrmMain(const QString& data_dir, SingleInstance* instance, QWidget* parent)
    : QMainWindow(parent),
      data_dir_(data_dir),
      help_file_(FindHelpFile(QCoreApplication::applicationDirPath())),
      instance_(instance) {
  setObjectName("frmMain");
  BuildFrame();
  // Collected once, so a numeric editor created later is not filtered.
  numeric_editors_ = tsGoods->NumericEditors();
  numeric_editors_ += tsInvoices->NumericEditors();
  // Key preview: the window sees every key before the focused control.
  qApp->installEventFilter(this);
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Removed first, so no key reaches a window that is being destroyed.
  qApp->removeEventFilter(this);
  // Later starts stop calling into this window.
  if (instance_) instance_->OnRestoreRequest = nullptr;
  CloseDatabase();
}

// Null both when the database never opened and after CloseDatabase. Callers use this null as the
// test for "no database".
BusinessDatabase* TfrmMain::Database() const { return database_ && database_->IsOpen() ? database_.get() : nullptr; }

// Null for any tab other than the three list pages.
ListPage* TfrmMain::Page(int index) const {
  switch (index) {
    case kCustomersTab: return tsCustomers;
    case kInventoryTab: return tsGoods;
    case kInvoicesTab: return tsInvoices;
  }
  return nullptr;
}

QString TfrmMain::SettingsPath() const { return Settings::FileName(data_dir_); }

// ---------------------------------------------------------------------------
// Layout

void TfrmMain::BuildFrame() {
  // Built without layouts: the panels get fixed sizes or positions here, and FormResize places
  // them whenever the client area changes.
  auto* client = new QWidget(this);
  client->setObjectName("pnClient");
  setCentralWidget(client);

  pnTop = new QWidget(client);
  pnTop->setObjectName("pnTop");
  pnTop->setAutoFillBackground(true);
  lTop = new QLabel(pnTop);
  lTop->setObjectName("lTop");
  QFont banner_font = lTop->font();
  banner_font.setBold(true);
  banner_font.setPointSize(banner_font.pointSize() + 3);
  lTop->setFont(banner_font);

  pnLeft = new QWidget(client);
  pnLeft->setObjectName("pnLeft");
  // Each button is centred across the left panel at y 0. FormResize sets the final y.
  auto left_button = [this](const char* name, const QString& caption, const QString& hint,
                            QStyle::StandardPixmap picture) {
    auto* button = new QToolButton(pnLeft);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setIcon(style()->standardIcon(picture));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(kLeftButtonSize);
    button->setAutoRaise(false);
    button->move((kLeftPanelWidth - kLeftButtonSize.width()) / 2, 0);
    return button;
  };
  bnOptions = left_button("bnOptions", "&Options", "Show the program settings window",
                          QStyle::SP_FileDialogDetailedView);
  bnReports = left_button("bnReports", "&Reports", "Sales, taxes, paid and owed of a period",
                          QStyle::SP_FileDialogContentsView);
  bnHelp = left_button("bnHelp", "&Help", "Launch program help", QStyle::SP_DialogHelpButton);
  bnAbout = left_button("bnAbout", "&About", "Shows about window", QStyle::SP_MessageBoxInformation);
  bnExit = left_button("bnExit", "E&xit", "Close the program", QStyle::SP_DialogCloseButton);
  connect(bnOptions, &QToolButton::clicked, this, &TfrmMain::bnOptionsClick);
  connect(bnReports, &QToolButton::clicked, this, &TfrmMain::bnReportsClick);
  connect(bnHelp, &QToolButton::clicked, this, &TfrmMain::bnHelpClick);
  connect(bnAbout, &QToolButton::clicked, this, &TfrmMain::bnAboutClick);
  connect(bnExit, &QToolButton::clicked, this, &TfrmMain::bnExitClick);
  // Every letter of the caption is taken by a command that can be on screen
  // with it, so a function key calls it.
  bnRestore = left_button("bnRestore", "Restore…", "Restore the data from a backup (F8)", QStyle::SP_BrowserReload);
  bnRestore->setShortcut(Qt::Key_F8);
  connect(bnRestore, &QToolButton::clicked, this, &TfrmMain::bnRestoreClick);

  pnWork = new QWidget(client);
  pnWork->setObjectName("pnWork");
  pnWork->setFixedSize(kWorkAreaSize);
  pcMain = new QTabWidget(pnWork);
  pcMain->setObjectName("pcMain");
  pcMain->setGeometry(0, 0, kWorkAreaSize.width(), kWorkAreaSize.height());
  tsCustomers = new CustomersPage;
  tsGoods = new InventoryPage;
  tsInvoices = new InvoicesPage;
  // "Add to invento&ry list" keeps its letter while it can be pressed.
  if (auto* add_to_inventory = tsInvoices->findChild<QAbstractButton*>("bnAddToGoods")) {
    new MnemonicYield(bnReports, add_to_inventory);
  }
  pcMain->addTab(tsCustomers, "C&ustomers");
  pcMain->addTab(tsGoods, "Inventor&y");
  pcMain->addTab(tsInvoices, "In&voices");
  for (ListPage* page : std::initializer_list<ListPage*>{tsCustomers, tsGoods, tsInvoices}) {
    // The pages' status messages all go to the second panel.
    connect(page, &ListPage::statusMessage, this, &TfrmMain::WriteToSecondPanel);
    connect(page, &ListPage::statusCleared, this, [this] { message_panel->Clear(); });
  }

  sbMain = new QStatusBar(this);
  sbMain->setObjectName("sbMain");
  sbMain->setFixedHeight(kStatusBarHeight);
  sbMain->setSizeGripEnabled(true);
  hint_panel = new QLabel(sbMain);
  hint_panel->setObjectName("pnHint");
  hint_panel->setFixedWidth(kHintPanelWidth);
  message_panel = new StatusMessagePanel(sbMain);
  message_panel->setObjectName("pnMessage");
  sbMain->addWidget(hint_panel);
  sbMain->addWidget(message_panel, 1);
  setStatusBar(sbMain);

  resize(kClientWidth, kClientHeight);
  // With no primary screen, the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// Places the panels by hand. For example, a client 100 px wider than the left panel plus the work
// area puts the work area 50 px to the right of the left panel. When the client is narrower, the
// spare space counts as 0, so the work area stays against the left panel and is cut off on the
// right.
void TfrmMain::FormResize() {
  QWidget* client = centralWidget();
  const int width = client->width();
  const int height = client->height();  // the status bar is not part of it

  pnTop->setGeometry(0, 0, width, kTopPanelHeight);
  pnLeft->setGeometry(0, kTopPanelHeight, kLeftPanelWidth, height - kTopPanelHeight);

  const int spare_width = width - kLeftPanelWidth - kWorkAreaSize.width();
  const int spare_height = height - kWorkAreaSize.height() - kTopPanelHeight;
  const int left = kLeftPanelWidth + (spare_width > 0 ? spare_width / 2 : 0);
  const int top = kTopPanelHeight + (spare_height > 0 ? spare_height / 2 : 0);
  pnWork->move(left, top);

  // The buttons follow the work area's top; Exit sits at the panel's bottom.
  bnOptions->move(bnOptions->x(), top - 20);
  bnReports->move(bnReports->x(), bnOptions->geometry().bottom() + 1 + 20);
  bnHelp->move(bnHelp->x(), bnReports->geometry().bottom() + 1 + 20);
  bnAbout->move(bnAbout->x(), bnHelp->geometry().bottom() + 1 + 20);
  bnRestore->move(bnRestore->x(), bnAbout->geometry().bottom() + 1 + 20);
  // bnAbout's height works here because every left button has the same fixed size.
  bnExit->move(bnExit->x(), pnLeft->height() - bnAbout->height());

  lTop->adjustSize();
  // adjustSize first, so the banner is centred on the size of its current text.
  lTop->move((width - lTop->width()) / 2, (kTopPanelHeight - lTop->height()) / 2);
}

// ---------------------------------------------------------------------------
// Start-up

void TfrmMain::FormCreate() {
  // A thrown error while the settings load is shown, and the start goes on: the database is still
  // opened below.
  try {
    // Restore requests of later starts are answered from here on, once the
    // event loop runs.
    if (instance_) instance_->OnRestoreRequest = [this] { OnAppMessage(); };
    // The engine's own messages and password prompts appear over this window.
    engine_hooks_ = std::make_unique<EngineHooks>(this);
    // The run flags start from their defaults on each FormCreate.
    flags = RunFlags{};
    message_panel->Clear();
    lTop->setText(kBanner);
    // The list grids wrote their header rows when they were built; the line
    // grid's tax headers follow the tax configuration below.
    setWindowTitle(kTitle);

    // Settings first: whatever the database does, they are in memory.
    QStringList refused;
    settings_loaded_ = AppSettings().Load(SettingsPath(), &refused);
    // All the messages in `refused` are shown in one box, separated by blank lines.
    if (!refused.isEmpty()) ShowMessageBox(this, refused.join("\n\n"));
    // settings_loaded_ also decides whether Options may write the file (see bnOptionsClick).
    if (!settings_loaded_) {
      ShowMessageBox(this, QString("The settings could not be read from \"%1\" or written "
                                   "back; the missing ones have their default values. Options will "
                                   "not write them until they can be read.")
                               .arg(SettingsPath()));
    }

    if (!AppExtraSettings().Load(data_dir_)) {
      message_panel->ShowMessage(QString("The settings file \"%1\" could not be read; backups and "
                                      "the overdue list use their default settings.")
                                  .arg(ExtraSettings::FileName(data_dir_)),
                                  true);
    }

    // The order matters. ApplyTaxConfiguration sets tax_levels_, and OpenDatabase below passes
    // that value to the line store.
    FillBoxesFromSettings();
    CreateFilterLabels();
    ApplyTaxConfiguration();
  } catch (const std::exception& error) {
    ShowMessageBox(this, QString::fromUtf8(error.what()));
  }
  OpenDatabase();
  // The day's first start backs up what the last session left, and retries
  // a backup that failed.
  backups_ = std::make_unique<BackupSchedule>(data_dir_, AppExtraSettings());
  if (Database() && backups_->DueAtStart(QDate::currentDate())) {
    // A daily backup goes unannounced; a failure, and the retry that mends
    // one, are told.
    const bool retry = backups_->RetryDue();
    QString message;
    const bool ok = backups_->Run(QDateTime::currentDateTime(), &message);
    // A successful daily backup stays silent. A failure shows as an error, and a successful retry
    // shows as a plain message.
    if (!ok || retry) WriteToSecondPanel(message, !ok);
  }
  // closeEvent asks ChangedSinceNoted whether to run a backup on closing.
  backups_->NoteDatabaseState();
  // Run again once the banner has its text, so the banner and the panels are placed for the final
  // content.
  FormResize();
}

void TfrmMain::OpenDatabase() {
  auto database = std::make_unique<BusinessDatabase>();
  QString error;
  // On failure database_ keeps its old value (null at start or after CloseDatabase), and no store
  // is created.
  if (!database->Open(data_dir_, &error)) {
    // The program stays usable for Options, Help and Exit.
    ShowMessageBox(this, error);
    return;
  }
  database_ = std::move(database);
  // Every store refers to *database_, which is why CloseDatabase frees the stores before the
  // database.
  customers_ = std::make_unique<CustomerStore>(*database_);
  goods_ = std::make_unique<GoodsStore>(*database_);
  invoices_ = std::make_unique<InvoiceStore>(*database_);
  lines_ = std::make_unique<LineStore>(*database_);
  tsCustomers->Attach(customers_.get());
  tsGoods->Attach(goods_.get());
  lines_->SetTaxLevels(tax_levels_);
  ApplyInvoiceSettings();
  issues_ = std::make_unique<IssueStore>(*database_);
  tsInvoices->SetIssueStore(issues_.get());
  // The invoice page gets the customer and inventory pages as well as its own stores, so that it
  // can draw on those lists.
  tsInvoices->AttachLists(invoices_.get(), lines_.get(), tsCustomers, tsGoods);
  tsInvoices->SetPdfFolder(QDir(data_dir_).filePath("pdf"));
  // A session that ends takes the typed edits with it into the file.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { PostPendingEdits(); });
  // A file that cannot take the payments table works as before; said once
  // the lists are shown, which clear the panel.
  if (!database_->PaymentsOn()) WriteToSecondPanel(database_->PaymentsNote(), false);
  else if (!database_->IssuesOn())
    WriteToSecondPanel("Issued invoices and credit notes are off: the database file could not take their tables.",
                       false);
}

// Every page is posted even when an earlier one fails, because each result is taken in its own
// statement before they are combined.
bool TfrmMain::PostPendingEdits() {
  const bool customers = tsCustomers->PostPending();
  const bool goods = tsGoods->PostPending();
  const bool invoices = tsInvoices->PostPending();
  return customers && goods && invoices;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // When posting fails, the window closes only if the user answers Yes.
  if (!PostPendingEdits() &&
      AskQuestion(this, "The record being edited could not be saved (see the status bar). Close anyway?",
                  QuestionStyle::kWarning) != Answer::kYes) {
    event->ignore();
    return;
  }
  // After the last commit: a session that changed the data leaves a backup.
  if (Database() && backups_ && backups_->ChangedSinceNoted()) {
    QString message;
    if (!backups_->Run(QDateTime::currentDateTime(), &message)) ShowMessageBox(this, message);
  }
  QMainWindow::closeEvent(event);
}

void TfrmMain::CreateFilterLabels() {
  tsCustomers->CreateFilterLabels(LetterFilterSpecs("customers "), 8);
  tsGoods->CreateFilterLabels(LetterFilterSpecs("items "), 8);
  tsInvoices->CreateFilterLabels(MonthFilterSpecs(), 13);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // activated_ makes FormActivate run on the first show only, not each time the window is shown
  // again.
  if (!activated_) {
    activated_ = true;
    FormActivate();
  }
}

void TfrmMain::FormActivate() {
  pcMain->setCurrentWidget(tsInvoices);
  // Done after showing, when the grids have their real widths.
  for (ListGrid* grid : findChildren<ListGrid*>()) grid->FitLastColumn();
  // Status tips before this point are swallowed unshown (see event).
  hints_routed_ = true;
  OfferOverdueList(tsInvoices, this, QDate::currentDate());
}

// ---------------------------------------------------------------------------
// Settings on screen

int TfrmMain::TaxLevelCount(const QString& first_name, const QString& second_name) {
  if (!second_name.isEmpty()) return 2;
  return first_name.isEmpty() ? 0 : 1;
}

void TfrmMain::RefreshFromSettings() {
  FillBoxesFromSettings();
  ApplyTaxConfiguration();
}

void TfrmMain::FillBoxesFromSettings() {
  const Settings& settings = AppSettings();
  // Each box list starts with a one-space item, followed by the stored options.
  QStringList payment = {" "};
  payment += DecodeOptionList(settings.Value(u"StringGrid1")).options;
  QStringList shipping = {" "};
  shipping += DecodeOptionList(settings.Value(u"StringGrid2")).options;
  // Always in this order: the type logic goes by the item's index.
  QStringList types;
  for (const char* key : {"Edit41", "Edit40", "Edit42", "Edit35", "Edit34", "Edit39", "Edit37",
                          "Edit36", "Edit38"}) {
    types.append(settings.Value(QString::fromLatin1(key)));
  }
  tsInvoices->SetBoxItems(payment, shipping, types);
}

void TfrmMain::ApplyInvoiceSettings() {
  const Settings& settings = AppSettings();
  // A starting number that does not read leaves numbering to the stored numbers.
  tsInvoices->SetStartingNumber(ReadInvoiceNumber(settings.Value(u"Edit50").trimmed().toStdString()).value_or(1));
  // Only a trimmed value of exactly "1" turns the year filter on. Any other value passes nullopt,
  // which turns it off.
  const bool year_only = settings.Value(u"SeSkinCheckBox1").trimmed() == QLatin1String("1");
  tsInvoices->SetYearFilter(year_only ? ReadFilterYear(settings.Value(u"SeSkinEdit1").trimmed()) : std::nullopt);
}

void TfrmMain::ApplyTaxConfiguration() {
  const Settings& settings = AppSettings();
  const QString tax1 = settings.Value(u"Edit8");
  const QString tax2 = settings.Value(u"Edit9");
  const QString currency = settings.Value(u"Edit51");
  tax_levels_ = TaxLevelCount(tax1, tax2);

  tsGoods->ApplyTaxConfiguration(tax1, tax2, currency, tax_levels_);
  // A rate that does not read as a number (a tax switched off) gives 0.
  auto rate = [&settings](const char16_t* key) {
    return Money::Parse(settings.Value(key).trimmed().toStdString()).value_or(Money());
  };
  tsGoods->SetDefaultRates(rate(u"SpinEdit1"), rate(u"SpinEdit2"));
  // toInt gives 0 for text that is not a number.
  const TaxRules rules{tax_levels_, settings.Value(u"RadioGroup1").trimmed().toInt()};
  tsInvoices->ApplyTaxConfiguration(tax1, tax2, currency, rules, rate(u"SpinEdit1"), rate(u"SpinEdit2"));
}

// ---------------------------------------------------------------------------
// Status bar, hints and the restore request

void TfrmMain::WriteToSecondPanel(const QString& text, bool error) {
  message_panel->ShowMessage(text, error);
}

void TfrmMain::BrShowHint(const QString& hint) { hint_panel->setText(hint); }

bool TfrmMain::event(QEvent* event) {
  // Every status tip is taken here, even before hints are routed, so QMainWindow's own handling
  // never writes it into the status bar.
  if (event->type() == QEvent::StatusTip) {
    if (hints_routed_) BrShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::OnAppMessage() {
  // A minimized window is restored first, so that raise and activateWindow bring it forward.
  if (isMinimized()) showNormal();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// ---------------------------------------------------------------------------
// Keys

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // Only key presses of widgets in this window are handled. A true result from FormKeyDown stops
    // the key there.
    if (widget->window() == this) return FormKeyDown(widget, static_cast<QKeyEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::FormKeyDown(QWidget* receiver, QKeyEvent* event) {
  const int key = event->key();
  // The numeric check comes before the modifier check. Shift+1 arrives as Key_Exclam and is
  // swallowed in a numeric editor, whereas Ctrl+C, which only carries a modifier, is not handled
  // here.
  for (QLineEdit* editor : numeric_editors_) {
    if (receiver == editor) {
      if (!NumericEntryAllows(key)) return true;  // swallowed before the editor sees it
      break;
    }
  }
  // Keys with modifiers pass through, so mnemonics and shortcuts keep working.
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;

  ListPage* page = Page(pcMain->currentIndex());
  // Unmodified keys are offered to the page on screen. A false result lets the key reach the
  // focused control.
  return page && page->HandleFunctionKey(key);
}

// ---------------------------------------------------------------------------
// Left buttons

void TfrmMain::bnOptionsClick() {
  TfrmOptions options(AppSettings(), this);
  // Settings that were never read must not overwrite the file.
  if (settings_loaded_) options.SetSettingsPath(SettingsPath());
  options.OnStatusMessage = [this](const QString& text, bool error) { WriteToSecondPanel(text, error); };
  options.OnShowMessage = [&options](const QString& text) { ShowMessageBox(&options, text); };
  if (options.exec() != QDialog::Accepted) return;
  // Only an accepted dialog reapplies the settings, and the callback is told whether the year
  // option changed.
  RefreshFromSettings();
  ApplyInvoiceSettings();
  if (OnSettingsChanged) OnSettingsChanged(options.YearOptionChanged());
}

void TfrmMain::bnReportsClick() {
  BusinessDatabase* database = Database();
  if (!database) {
    ShowMessageBox(this, "The reports need the database, which could not be opened.");
    return;
  }
  // The report counts what the editors hold too.
  if (!PostPendingEdits()) {
    WriteToSecondPanel("The record being edited could not be saved; the report leaves it out.", true);
  }
  ReportWindow window(
      AppSettings(),
      [database](const DateSpan& span, std::vector<PeriodDocument>* documents, QString* error) {
        return ReadPeriodDocuments(*database, span.first, span.last, documents, error);
      },
      QDate::currentDate(), data_dir_, this);
  window.exec();
}

void TfrmMain::bnHelpClick() {
  if (help_file_.isEmpty()) {
    ShowMessageBox(this, QString("The help file \"%1\" was not found.").arg(kHelpFileName));
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help_file_))) {
    ShowMessageBox(this, QString("The help file \"%1\" could not be opened.").arg(help_file_));
  }
}

void TfrmMain::bnAboutClick() {
  TfrmAbout about(this);
  about.exec();
}

void TfrmMain::bnExitClick() { close(); }

void TfrmMain::CloseDatabase() {
  // The pages let go of their lists before the lists and the database go.
  tsInvoices->AttachLists(nullptr, nullptr, nullptr, nullptr);
  tsInvoices->SetIssueStore(nullptr);
  issues_.reset();
  tsCustomers->Attach(nullptr);
  tsGoods->Attach(nullptr);
  invoices_.reset();
  lines_.reset();
  customers_.reset();
  goods_.reset();
  database_.reset();
}

void TfrmMain::bnRestoreClick() {
  // A failed post stops the restore before the dialog opens.
  if (!PostPendingEdits()) {
    WriteToSecondPanel("The record being edited could not be saved; nothing was restored.", true);
    return;
  }
  RestoreDialog dialog(data_dir_, AppExtraSettings(), this);
  dialog.OnError = [this](const QString& text) { WriteToSecondPanel(text, true); };
  if (dialog.exec() != QDialog::Accepted) return;
  // Recorded so that a failed restore reopens the database only if it was open before.
  const bool was_open = Database() != nullptr;
  // The database is closed before its files are replaced.
  CloseDatabase();
  QString error;
  if (!RestoreBackup(dialog.SelectedBackup(), data_dir_, BackupFolder::FromSettings(data_dir_, AppExtraSettings()),
                     QDateTime::currentDateTime(), &error)) {
    ShowMessageBox(this, error);
    if (was_open) OpenDatabase();
    return;
  }
  // The database stays closed, so closeEvent finds Database() null and runs no backup over the
  // restored files.
  ShowMessageBox(this, "The backup was restored. Brellum closes now; start it again to work with the restored data.");
  close();
}

}  // namespace brellum

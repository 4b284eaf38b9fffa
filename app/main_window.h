#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QMainWindow>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace brellum {

class BackupSchedule;
class BusinessDatabase;
class CustomerStore;
class CustomersPage;
class EngineHooks;
class GoodsStore;
class ListPage;
class InventoryPage;
class InvoiceStore;
class LineStore;
class IssueStore;
class InvoicesPage;
class SingleInstance;
class StatusMessagePanel;

// Brellum's main window: a banner at the top, the command buttons at the left
// (Options, Reports, Help, About, Exit), the work area with the tabs "C&ustomers",
// "Inventor&y" and "In&voices" in the middle, kept centred and at its size,
// and a status bar with a hint panel and a message panel.
//
// Creating the window runs its start-up steps (FormCreate); a step that fails
// shows its error in a message box, the later steps are skipped and the window
// opens all the same. The window sees every key first (FormKeyDown): the
// numeric editors take digits only, and F2/F5/F9 run Save/New/Delete of the
// tab shown.
class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 846;  // the window's client area at start
  static constexpr int kClientHeight = 573;
  static constexpr int kTopPanelHeight = 37;
  static constexpr int kLeftPanelWidth = 69;
  static constexpr int kStatusBarHeight = 19;
  static constexpr int kHintPanelWidth = 400;
  static constexpr QSize kWorkAreaSize{777, 517};
  static constexpr QSize kLeftButtonSize{61, 45};
  static constexpr char kBanner[] = "Brellum version 3.0";
  static constexpr char kTitle[] = "Brellum - Standard version 3.0";

  // `data_dir` holds the settings file. `instance`, when given, delivers the
  // restore requests of later starts to OnAppMessage.
  explicit TfrmMain(const QString& data_dir, SingleInstance* instance = nullptr,
                    QWidget* parent = nullptr);
  ~TfrmMain() override;

  QString DataDir() const { return data_dir_; }
  QString SettingsPath() const;
  QString HelpFile() const { return help_file_; }
  void SetHelpFile(const QString& path) { help_file_ = path; }

  // Shows a status message: green for information, red for an error; it
  // clears itself after ten seconds.
  void WriteToSecondPanel(const QString& text, bool error);
  // The application's hint handler: the hint of the control under the mouse.
  void BrShowHint(const QString& hint);
  // A later start asked for this window: un-minimise it and bring it forward.
  void OnAppMessage();

  // Refills the payment-type, shipped-by and invoice-type boxes and applies
  // the tax names, tax count and currency symbol of the settings.
  void RefreshFromSettings();
  void FillBoxesFromSettings();
  void ApplyTaxConfiguration();
  // The starting number and the year the invoice list is limited to.
  void ApplyInvoiceSettings();
  // 2 when the second tax has a name, else 1 when the first has, else 0.
  int TaxLevels() const { return tax_levels_; }
  static int TaxLevelCount(const QString& first_name, const QString& second_name);

  // The window-level key handler; true when the key was used or swallowed.
  bool FormKeyDown(QWidget* receiver, QKeyEvent* event);
  // Keeps the work area centred (pinned to the panels when the window is too
  // small) and places the left buttons and the banner.
  void FormResize();

  void bnOptionsClick();
  // The period report window, over what is stored and what the editors hold.
  void bnReportsClick();
  void bnHelpClick();
  void bnAboutClick();
  void bnExitClick();
  // Restores a backup chosen in the Restore dialog, then closes the program.
  void bnRestoreClick();

  // The editors that take numbers only.
  const QList<QLineEdit*>& NumericEditors() const { return numeric_editors_; }
  // The tab page at `index`.
  ListPage* Page(int index) const;
  // The business database, or null when it could not be opened.
  BusinessDatabase* Database() const;
  // Whether the settings were read at start; Options writes only then.
  bool SettingsLoaded() const { return settings_loaded_; }
  // Posts what the tabs' editors hold; false when a post failed.
  bool PostPendingEdits();

  // After the Options dialog saved new settings; the boxes and tax captions
  // are refreshed already. The flag: the year filter option or year changed.
  std::function<void(bool year_option_changed)> OnSettingsChanged;

  // Run-time flags of the lists, cleared at start-up.
  struct RunFlags {
    bool customer_pending_edit = false;
    bool goods_pending_edit = false;
    bool invoice_pending_edit = false;
    bool line_pending_edit = false;
    bool customer_scroll_guard = false;
    bool line_scroll_guard = false;
    bool row_select_guard = false;
  };
  RunFlags flags;

  // The frame.
  QWidget* pnTop;
  QLabel* lTop;
  QWidget* pnLeft;
  QToolButton* bnOptions;
  QToolButton* bnReports;
  QToolButton* bnHelp;
  QToolButton* bnAbout;
  QToolButton* bnExit;
  QToolButton* bnRestore;
  QWidget* pnWork;
  QTabWidget* pcMain;
  CustomersPage* tsCustomers;
  InventoryPage* tsGoods;
  InvoicesPage* tsInvoices;
  QStatusBar* sbMain;
  QLabel* hint_panel;
  StatusMessagePanel* message_panel;

  static constexpr int kCustomersTab = 0;
  static constexpr int kInventoryTab = 1;
  static constexpr int kInvoicesTab = 2;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildFrame();
  void FormCreate();
  void FormActivate();
  void CreateFilterLabels();
  void OpenDatabase();
  // Lets go of the database file: the pages first, then the lists.
  void CloseDatabase();

  QString data_dir_;
  QString help_file_;
  SingleInstance* instance_;
  std::unique_ptr<EngineHooks> engine_hooks_;
  std::unique_ptr<BusinessDatabase> database_;
  std::unique_ptr<CustomerStore> customers_;
  std::unique_ptr<GoodsStore> goods_;
  std::unique_ptr<InvoiceStore> invoices_;
  std::unique_ptr<LineStore> lines_;
  std::unique_ptr<IssueStore> issues_;
  bool settings_loaded_ = false;
  QList<QLineEdit*> numeric_editors_;
  int tax_levels_ = 2;
  bool activated_ = false;
  bool hints_routed_ = false;
  std::unique_ptr<BackupSchedule> backups_;
};

}  // namespace brellum

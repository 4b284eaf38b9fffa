#pragma once

#include <memory>
#include <optional>
#include <unordered_map>

#include <QDate>
#include <QList>
#include <QStringList>

#include "app/data/invoice_record.h"
#include "app/invoicing/record_page.h"
#include "app/invoicing/invoice_status.h"
#include "app/invoicing/payment_state.h"
#include "app/money/money.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace brellum {

class DatePicker;
class InvoiceLinesPage;
class IssueStore;
class InvoiceStore;
class LineStore;
class LinkLabel;
class ListGrid;
class PaymentStore;
class PaymentsPanel;

// The "In&voices" tab: the invoice list (ID, date, customer) with the month
// filter, and the invoice editor with its sub-tabs "De&tails" (customer and
// receiver, number, type and terms, dates, shipping, notes) and
// "Invo&ice items" (the lines and the total) and "Payments && &balance".
// The list also shows each invoice's payment state and what it still owes,
// worked out once per fill; the labels "Unpaid" (something still owed) and
// "Overdue" filter by them.
//
// A new invoice gets the next printed number, today's date and the type at
// index 4 with its terms. The type decides the terms; the term decides
// whether the net days or the payment type show. Every post stores the
// invoice's month text from its date. The lines of a new invoice can only be
// added once the invoice is stored, so no line is ever without its invoice.
//
// Printing or saving as PDF issues the invoice. An issued invoice (not a
// draft, estimate or quote) asks before its lines, amounts, customer, type or
// number change (No keeps it as stored), cannot be deleted, and can be
// corrected by "&Credit note…".
class InvoicesPage : public RecordPage {
  Q_OBJECT

 public:
  explicit InvoicesPage(QWidget* parent = nullptr);

  // Connects the page to its lists (null: none) and to the customer and
  // inventory pages that "Get customer", "Add to customers", "Get inventory"
  // and "Add to inventory" work with.
  void AttachLists(InvoiceStore* invoices, LineStore* lines, RecordPage* customers, RecordPage* inventory);

  // The items of the payment-type, shipped-by and type boxes (the type box
  // always holds the nine types in their fixed order).
  void SetBoxItems(const QStringList& payment, const QStringList& shipping, const QStringList& types);
  void ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name, const QString& currency,
                             TaxRules rules, Money default_tax1, Money default_tax2);
  // Limits the list to the invoices of one year (none: every year).
  void SetYearFilter(std::optional<int> year);
  // The number a new invoice starts from when it is higher than the next one.
  void SetStartingNumber(int64_t starting) { starting_number_ = starting; }

  // Posts the line being edited, then the invoice.
  bool PostPending() override;

  // The three term texts of the term box.
  static const QStringList& TermTypes();
  // The editors that take digits only.
  QList<QLineEdit*> NumericEditors() const;
  InvoiceLinesPage* LinesPage() const { return lines_; }
  PaymentsPanel* Payments() const { return payments_; }

  // "Unpaid" and "Overdue", the labels above the list.
  static QList<FilterLabelSpec> PaymentFilterSpecs();
  // Makes the invoice with that ID current (showing every invoice when the
  // filter in force hides it); false when it cannot be shown.
  bool SelectInvoice(int64_t id);
  // The overdue invoices, the longest overdue first (none without a
  // database; a failure is shown).
  std::vector<OverdueInvoice> Overdue(const QDate& today);

  void GetCustomer();
  void AddToCustomers();
  void Replicate();
  // Stores what is typed, then shows the current invoice in the print
  // preview; a failure is shown in a message box.
  void Print();
  // Where "Save as PDF…" first offers to write.
  void SetPdfFolder(const QString& folder) { pdf_folder_ = folder; }
  // Where issued invoices and credit notes are kept (null: never issued).
  void SetIssueStore(IssueStore* issues) { issues_ = issues; }
  // Asks for the ticked lines of the current issued invoice and makes a
  // credit note of them, which becomes the current invoice.
  void MakeCreditNote();

 protected:
  void New() override;
  void Save() override;
  void Delete() override;
  void CreateRecord() override;
  QString LoadMessage() const override { return "Please wait until invoices database is loaded"; }
  QWidget* FirstEditor() const override;
  QList<QWidget*> EditableControls() const override;
  QList<QWidget*> TabChain() const override;
  void AfterShowRecord() override;
  bool CheckRecord() override;
  void WriteRecord() override;
  void SetStoreFilter(const QString& caption) override;
  void ExtendRows(std::vector<QStringList>& rows) override;
  void ExtendRow(QStringList& row) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildDetails(QWidget* page);
  // The state filter labels above the list grid.
  QWidget* BuildListSide();
  InvoiceStore* Invoices() const;
  // The type chosen: its terms, then the terms rule.
  void TypeChosen();
  void TermsClicked();
  // Which of the net days and the payment type shows, by the term.
  void ApplyTermDisplay();
  void ApplyDetailEnabling();
  // Leaving the number: a text that is no number becomes the next one.
  bool CheckNumber();
  void ShippingLeft();
  void UpdateCustomerButton();
  bool StoredForLines();
  // The state and owed cells of a list row.
  QStringList StateCells(const std::optional<PaymentStatus>& status) const;
  // The state of every invoice (empty when there is no database).
  std::unordered_map<int64_t, PaymentStatus> AllStates();
  std::optional<PaymentStatus> StateOf(int64_t id);
  void ShowStateInList(int64_t id);
  // The day the current invoice was issued when that locks it.
  std::optional<QDate> LockedSince();
  // Whether the current invoice may change: not locked, or the user said
  // Yes (asked once per invoice shown).
  bool ConfirmIssuedChange();
  // Whether the typed details touch what an issued invoice keeps.
  bool GuardedFieldsChanged();
  // False when the typed details must be dropped (the user said No).
  bool DetailsChangeAllowed() { return !Dirty() || !GuardedFieldsChanged() || ConfirmIssuedChange(); }
  void MarkIssued(const InvoiceRecord& invoice);
  void UpdateCreditButton();

  ListGrid* grid_;
  QList<LinkLabel*> state_filters_;
  QTabWidget* sub_tabs_;
  QWidget* details_;
  InvoiceLinesPage* lines_;
  PaymentsPanel* payments_;
  std::unique_ptr<PaymentStore> payment_store_;
  int64_t state_row_id_ = 0;  // the invoice shown, whose row to refresh on leaving
  QString currency_ = QStringLiteral("$");
  QPushButton* print_;
  QPushButton* credit_;

  QLineEdit* bill_to_;
  QLineEdit* bill_address_[3];
  QToolButton* replicate_;
  QLineEdit* ship_to_;
  QLineEdit* ship_address_[3];
  QLineEdit* phone_;
  QLineEdit* fax_;
  QLineEdit* email_;
  QLineEdit* number_;
  QComboBox* type_;
  DatePicker* date_;
  QCheckBox* terms_;
  QComboBox* term_type_;
  QLabel* term_label_;
  QSpinBox* net_days_;
  QComboBox* payment_;
  QCheckBox* ship_date_check_;
  DatePicker* ship_date_;
  QLineEdit* shipping_;
  QLabel* shipping_currency_;
  QLineEdit* order_number_;
  QLineEdit* sales_person_;
  QLineEdit* tracking_;
  QComboBox* shipped_by_;
  QPlainTextEdit* notes_;
  QPushButton* get_customer_;
  QPushButton* add_to_customers_;

  RecordPage* customers_ = nullptr;
  int64_t starting_number_ = 1000;
  std::optional<int> year_;
  QString pdf_folder_;
  IssueStore* issues_ = nullptr;
  int64_t confirmed_id_ = 0;  // the invoice the user agreed to change
};

}  // namespace brellum

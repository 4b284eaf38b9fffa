#pragma once

#include <optional>

#include <QDate>
#include <QList>
#include <QStringList>

#include "app/data/invoice_record.h"
#include "app/invoicing/record_page.h"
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
class ListGrid;

// The "In&voices" tab: the invoice list (ID, date, customer) with the month
// filter, and the invoice editor with its sub-tabs "De&tails" (customer and
// receiver, number, type and terms, dates, shipping, notes) and
// "Invo&ice items" (the lines and the total).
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
  void showEvent(QShowEvent* event) override;

 private:
  void BuildDetails(QWidget* page);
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
  QTabWidget* sub_tabs_;
  QWidget* details_;
  InvoiceLinesPage* lines_;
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

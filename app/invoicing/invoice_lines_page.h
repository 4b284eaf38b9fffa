#pragma once

#include <functional>

#include <QList>

#include "app/invoicing/record_page.h"
#include "app/money/money.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brellum {

class LineStore;
class ListGrid;

// The "Invo&ice items" sub-tab: the lines of the current invoice in their
// grid, the line editor, the line commands "&New", "Sav&e", "De&lete",
// "&Get inventory" and "Add to inventory", and the invoice total. A new
// line is stored at once; the total is the sum of the line totals, exact to
// the cent, recomputed after every change.
class InvoiceLinesPage : public RecordPage {
  Q_OBJECT

 public:
  // The lines of the invoice shown, in list order (null: none attached).
  LineStore* Lines() const;
  explicit InvoiceLinesPage(QWidget* parent = nullptr);

  // The lines of the invoice with this ID (0: none, the page is empty).
  void ShowInvoice(int64_t invoice_id);
  // Captions, currency, visible tax rows and grid columns, and the rules
  // of the line amounts; the default rates of new lines.
  void ApplyTaxConfiguration(const QString& tax1_name, const QString& tax2_name, const QString& currency,
                             TaxRules rules, Money default_tax1, Money default_tax2);
  TaxRules Rules() const { return rules_; }

  // Run before a line is added: the invoice must be stored first. False
  // stops the command.
  std::function<bool()> EnsureInvoiceStored;
  // Asked before a line of the invoice is added, changed or deleted; false
  // keeps the lines as stored (what was typed is dropped).
  std::function<bool()> ConfirmChange;

  bool PostPending() override;
  // The inventory page, for "Get inventory" and "Add to inventory".
  void SetInventory(RecordPage* inventory) { inventory_ = inventory; }
  // Enables the commands that depend on the inventory's current item.
  void UpdateInventoryButtons();

  void GetInventory();
  void AddToInventory();

  // The editors that take digits only: the rates and the quantity.
  QList<QLineEdit*> NumericEditors() const;

 protected:
  void New() override;
  void Save() override;
  void Delete() override;
  void CreateRecord() override;
  QString LoadMessage() const override { return "Please wait until invoice details database is loaded"; }
  QWidget* FirstEditor() const override;
  QList<QWidget*> EditableControls() const override;
  QList<QWidget*> TabChain() const override;
  void AfterShowRecord() override;
  bool CheckRecord() override;
  bool NewAllowed() const override;

 private:
  void UpdateTotal();
  bool ChangeAllowed() const { return !ConfirmChange || ConfirmChange(); }

  ListGrid* grid_;
  QLabel* tax1_caption_;
  QLabel* tax2_caption_;
  QLabel* vendor_caption_;
  QLabel* currency_;
  QLabel* percent1_;
  QLabel* percent2_;
  QLineEdit* description_;
  QLineEdit* quantity_;
  QLineEdit* price_;
  QLineEdit* tax1_;
  QLineEdit* tax2_;
  QLineEdit* vendor_;
  QPushButton* get_inventory_;
  QPushButton* add_to_inventory_;
  QGroupBox* total_box_;
  QLabel* total_;
  RecordPage* inventory_ = nullptr;
  int64_t invoice_id_ = 0;
  TaxRules rules_;
  Money default_tax1_;
  Money default_tax2_;
  QString currency_symbol_ = "$";
};

}  // namespace brellum

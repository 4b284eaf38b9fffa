#pragma once

#include "app/invoicing/list_page.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace brellum {

class ListGrid;

// The "In&voices" tab: the invoice list and the invoice editor with its two
// sub-tabs, "De&tails" and "Invo&ice items".
class InvoicesPage : public ListPage {
  Q_OBJECT

 public:
  explicit InvoicesPage(QWidget* parent = nullptr);

  // Shows the line editor's tax rows in use (0, 1 or 2) and moves the vendor row.
  void SetTaxLevels(int levels);

  // The three term texts of the term box.
  static const QStringList& TermTypes();

  ListGrid* grInvoices;
  QPushButton* bnNewInvoice;
  QPushButton* bnSaveInvoice;
  QPushButton* bnDeleteInvoice;
  QPushButton* bnPrintInvoice;
  QTabWidget* pcInvoice;

  // "De&tails"
  QWidget* tsDetails;
  QLineEdit* DBEdit17;  // BillTo
  QLineEdit* DBEdit18;  // BillAddress1
  QLineEdit* DBEdit19;  // BillAddress2
  QLineEdit* DBEdit20;  // BillAddress3
  QToolButton* bnDuplicateCustomerInvoice;
  QLineEdit* DBEdit21;  // ShipTo
  QLineEdit* DBEdit22;  // ShipAddress1
  QLineEdit* DBEdit23;  // ShipAddress2
  QLineEdit* DBEdit24;  // ShipAddress3
  QLineEdit* DBEdit25;  // Phone
  QLineEdit* DBEdit26;  // Fax
  QLineEdit* DBEdit27;  // Email
  QLineEdit* DBEdit37;  // InvoiceID, the printed number
  QComboBox* dbcInvType;
  QDateEdit* DBDateEdit1;  // InvoiceDate
  QCheckBox* ckTerms;
  QComboBox* dbcTermType;
  QLabel* lTermNetOrPaid;  // "Paid by:" or "Pay later:"
  QSpinBox* SpinEdit1;     // net days
  QComboBox* ComboBox1;    // payment type
  QCheckBox* ckShipDate;
  QDateEdit* DBDateEdit2;  // InvoiceShipDate
  QLineEdit* DBEdit30;     // ShippingValue
  QLabel* lCurrencyShipping;
  QLineEdit* DBEdit28;  // OrderNumber
  QLineEdit* DBEdit29;  // SalesPerson
  QLineEdit* DBEdit38;  // TrackingNo
  QComboBox* ComboBox2;  // ShippedBy
  QPlainTextEdit* DBMemo3;  // Notes
  QPushButton* bnGetCustomer;
  QPushButton* bnAddToCustomers;

  // "Invo&ice items"
  QWidget* tsInvoiceItems;
  ListGrid* grInvoiceGoods;
  QLabel* lDescriptionLine;
  QLineEdit* DBEdit31;  // Description
  QLabel* lQuantityLine;
  QLineEdit* DBEdit36;  // Quantity
  QLabel* lPriceLine;
  QLineEdit* DBEdit32;  // Price
  QLabel* lCurrencyLine;
  QLabel* lTax1Line;
  QLineEdit* DBEdit33;  // Tax1
  QLabel* lPercent1Line;
  QLabel* lTax2Line;
  QLineEdit* DBEdit34;  // Tax2
  QLabel* lPercent2Line;
  QLabel* lVendorLine;
  QLineEdit* DBEdit35;  // Vendor
  QPushButton* bnNewInvoiceGoods;
  QPushButton* bnSaveInvoiceGoods;
  QPushButton* bnDeleteInvoiceGoods;
  QPushButton* bnGetInventory;
  QPushButton* bnAddToGoods;
  QGroupBox* gbInvoiceTotal;
  QLabel* lInvoiceTotal;

  // The sixteen edit boxes of the details and the six line editors.
  QList<QLineEdit*> DetailEditors() const;
  QList<QLineEdit*> LineEditors() const;

 private:
  void BuildDetails();
  void BuildItems();
};

}  // namespace brellum

#pragma once

#include "app/invoicing/list_page.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace brellum {

class ListGrid;

// The "C&ustomers" tab: the customer list and the customer editor. Controls
// carry their component names; the commands are wired by the invoicing code.
class CustomersPage : public ListPage {
  Q_OBJECT

 public:
  explicit CustomersPage(QWidget* parent = nullptr);

  ListGrid* grCustomers;
  QPushButton* bnNewCustomer;
  QPushButton* bnSaveCustomer;
  QPushButton* bnDeleteCustomer;
  QToolButton* bnDuplicateCustomer;

  QLineEdit* DBEdit1;   // BillTo
  QLineEdit* DBEdit2;   // BillAddress1
  QLineEdit* DBEdit3;   // BillAddress2
  QLineEdit* DBEdit4;   // BillAddress3
  QLineEdit* DBEdit5;   // ShipTo
  QLineEdit* DBEdit6;   // ShipAddress1
  QLineEdit* DBEdit7;   // ShipAddress2
  QLineEdit* DBEdit8;   // ShipAddress3
  QLineEdit* DBEdit9;   // Phone
  QLineEdit* DBEdit10;  // Fax
  QLineEdit* DBEdit11;  // Email
  QPlainTextEdit* DBMemo1;  // Notes

  // The eleven edit boxes in field order (BillTo ... Email).
  QList<QLineEdit*> Editors() const;
};

}  // namespace brellum

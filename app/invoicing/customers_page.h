#pragma once

#include "app/invoicing/record_page.h"

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace brellum {

class CsvCommands;
class ListGrid;

// The "C&ustomers" tab: the customer list and the customer editor (name,
// billing and shipping addresses, phone, fax, e-mail, notes). Replicate
// copies the name and billing address to the receiver and shipping address.
class CustomersPage : public RecordPage {
  Q_OBJECT

 public:
  explicit CustomersPage(QWidget* parent = nullptr);

  // Copies "Bill to" and the billing address into "Ship to" and the
  // shipping address; saved with the record.
  void Replicate();

 protected:
  void CreateRecord() override;
  QString LoadMessage() const override { return "Please wait until customers database is loaded"; }
  QWidget* FirstEditor() const override;
  QList<QWidget*> EditableControls() const override;
  QList<QWidget*> TabChain() const override;

 private:
  ListGrid* grid_;
  QToolButton* replicate_;
  QLineEdit* bill_to_;
  QLineEdit* bill_address_[3];
  QLineEdit* ship_to_;
  QLineEdit* ship_address_[3];
  QLineEdit* phone_;
  QLineEdit* fax_;
  QLineEdit* email_;
  QPlainTextEdit* notes_;
  CsvCommands* csv_;
};

}  // namespace brellum

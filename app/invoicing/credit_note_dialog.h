#pragma once

#include <vector>

#include <QDialog>

#include "app/data/issue_store.h"

class QLineEdit;
class QTableWidget;

namespace brellum {

// "Credit note": the lines of an issued invoice, each ticked and with its
// full quantity to begin with. Space unticks a line; the quantity box below
// the list holds the current line's quantity to credit; OK takes the ticked
// lines when every quantity lies between 0 (not included) and the invoiced
// one.
class CreditNoteDialog : public QDialog {
  Q_OBJECT

 public:
  CreditNoteDialog(const QString& invoice_number, const std::vector<LineRecord>& lines, QWidget* parent = nullptr);

  // The ticked lines with their quantities (read after the dialog is accepted).
  std::vector<IssueStore::CreditLine> Chosen() const { return chosen_; }
  QTableWidget* Table() const { return table_; }
  QLineEdit* QuantityEdit() const { return quantity_; }

  void accept() override;

 private:
  std::vector<LineRecord> lines_;
  std::vector<IssueStore::CreditLine> chosen_;
  QTableWidget* table_;
  QLineEdit* quantity_;
};

}  // namespace brellum

#pragma once

#include <vector>

#include <QDialog>

#include "app/data/issue_store.h"

class QTableWidget;

namespace brellum {

// "Credit note": the lines of an issued invoice, each ticked and with its
// full quantity to begin with. Space unticks a line, typing in the quantity
// column credits less of it; OK takes the ticked lines when every quantity
// is above 0 and at most the invoiced one.
class CreditNoteDialog : public QDialog {
  Q_OBJECT

 public:
  CreditNoteDialog(const QString& invoice_number, const std::vector<LineRecord>& lines, QWidget* parent = nullptr);

  // The ticked lines with their quantities (read after the dialog is accepted).
  std::vector<IssueStore::CreditLine> Chosen() const { return chosen_; }
  QTableWidget* Table() const { return table_; }

  void accept() override;

 private:
  std::vector<LineRecord> lines_;
  std::vector<IssueStore::CreditLine> chosen_;
  QTableWidget* table_;
};

}  // namespace brellum

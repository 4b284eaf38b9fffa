#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "app/data/invoice_facts.h"
#include "app/data/invoice_record.h"

namespace frim {
class TFrimDatabase;
class TFrimQuery;
}  // namespace frim

namespace brellum {

// Reads invoices and their lines from the business database without changing
// anything: no file is made, no clean-up or index runs, and only SELECT
// statements run. It may be open while the program works on the same file; it
// sees what was committed. Engine errors pass through as exceptions.
class InvoiceReader {
 public:
  InvoiceReader();
  ~InvoiceReader();
  InvoiceReader(const InvoiceReader&) = delete;
  InvoiceReader& operator=(const InvoiceReader&) = delete;

  // False with a message naming the file when there is none or it cannot
  // be opened.
  bool Open(const QString& data_dir, QString* error);

  // The invoices whose printed number is `number`, in ID order.
  std::vector<InvoiceRecord> InvoicesNumbered(const QString& number);
  // Every invoice, in ID order.
  std::vector<InvoiceRecord> AllInvoices();
  // The lines of one invoice in the line list's first order (by ID).
  std::vector<LineRecord> Lines(int64_t invoice_id);
  // Invoices with their lines and payments, for their payment state (an
  // older file without payments: nothing paid).
  InvoiceFactsReader Facts();

 private:
  std::unique_ptr<frim::TFrimDatabase> database_;
  std::unique_ptr<frim::TFrimQuery> query_;
  bool payments_on_ = false;
  bool credits_on_ = false;
};

}  // namespace brellum

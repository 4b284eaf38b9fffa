#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDate>

#include "app/data/bound_query.h"
#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum {

// Everything an invoice's payment state is worked out from: the invoice,
// its lines and what has been paid on it.
struct InvoiceFacts {
  InvoiceRecord invoice;
  std::vector<LineRecord> lines;
  Money paid;        // the sum of its payments (empty amounts count as 0)
  int payments = 0;  // how many there are
  // The credit notes made against it, each with its lines.
  struct CreditNote {
    InvoiceRecord note;
    std::vector<LineRecord> lines;
  };
  std::vector<CreditNote> credit_notes;
  // Whether it is itself a credit note made against an invoice.
  bool corrects_invoice = false;
};

// Reads InvoiceFacts with SELECT statements only, over the program's own
// query or a read-only reader's. Without the Payments table (a file that
// could not take it) nothing counts as paid, and without the CreditNotes
// table nothing as credited. Engine errors pass through as exceptions.
class InvoiceFactsReader {
 public:
  InvoiceFactsReader(BoundQuery query, bool payments_on, bool credits_on)
      : query_(query), payments_on_(payments_on), credits_on_(credits_on) {}

  // One invoice; empty when there is none with that ID.
  std::optional<InvoiceFacts> Of(int64_t invoice_id);
  // Every invoice in ID order, in four statements whatever their number.
  std::vector<InvoiceFacts> All();
  // The invoices dated from `first` to `last`, the last day counted whole
  // (up to midnight after it), in date and then ID order; credit notes made
  // against them are read whatever their date.
  std::vector<InvoiceFacts> Dated(const QDate& first, const QDate& last);

 private:
  // Reads the invoices of an open statement, then their lines, payments and
  // credit notes, each in one statement over its whole table.
  std::vector<InvoiceFacts> WithDetails(frim::TFrimQuery& invoices);
  // The lines of one invoice in ID order.
  std::vector<LineRecord> LinesOf(int64_t invoice_id);

  BoundQuery query_;
  bool payments_on_;
  bool credits_on_;
};

}  // namespace brellum

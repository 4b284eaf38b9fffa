#pragma once

#include <vector>

#include <QDate>
#include <QString>

#include "app/data/bound_query.h"
#include "app/data/invoice_facts.h"
#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum {

class BusinessDatabase;

// One stored document of a period as a report needs it: the invoice, its
// lines and what was paid on it.
struct PeriodDocument {
  InvoiceRecord invoice;
  std::vector<LineRecord> lines;
  Money paid;  // the sum of its payments (empty amounts count as 0)
  // The credit notes made against it, whatever their date.
  std::vector<InvoiceFacts::CreditNote> credit_notes;
  // Whether it is itself a credit note made against an invoice.
  bool corrects_invoice = false;
};

// The invoices dated from `first` to `last`, the last day counted whole (up
// to midnight after it), in date and then ID order, each with its lines in
// ID order. `payments`: whether the Payments table is there to be read;
// without it every document has paid 0; `credits` the same for the
// CreditNotes table. Only SELECT statements run; engine errors pass through
// as exceptions.
std::vector<PeriodDocument> ReadPeriodDocuments(BoundQuery query, const QDate& first, const QDate& last, bool payments,
                                                bool credits);
// The same through the program's own database (what it has of payments and
// credit notes);
// false with a message for the user when the engine fails.
bool ReadPeriodDocuments(BusinessDatabase& database, const QDate& first, const QDate& last,
                         std::vector<PeriodDocument>* documents, QString* error);

}  // namespace brellum

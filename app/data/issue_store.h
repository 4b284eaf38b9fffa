#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDate>
#include <QString>

#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum {

class BusinessDatabase;

// Which invoices went out, under which numbers, and the credit notes that
// correct them (the Issued and CreditNotes tables). An invoice is issued
// from the day it is first printed or saved as PDF; a number once issued is
// never given out again, even when its invoice is gone. Every change is
// committed before the call returns; a change that fails returns false with
// a message for the user and leaves the tables as they were. Reads pass
// engine errors through as exceptions.
class IssueStore {
 public:
  explicit IssueStore(BusinessDatabase& database) : database_(database) {}

  // Whether the tables are there (else nothing is ever issued).
  bool On() const;

  // The day the invoice was first issued; empty when it never was.
  std::optional<QDate> IssuedOn(int64_t invoice_id);
  // Records that the invoice went out under its current number today; the
  // first day stays.
  bool MarkIssued(const InvoiceRecord& invoice, const QDate& today, QString* error);
  // The largest all-digit number ever issued.
  std::optional<int64_t> HighestIssuedNumber();

  // One line to credit: the line of the invoice and how many of it.
  struct CreditLine {
    LineRecord line;
    Money quantity;
  };
  // Makes a credit note for the invoice: a new document of `type` with the
  // invoice's customer, the printed number `number`, dated today, whose lines
  // are the chosen lines with their quantities negated; linked to the
  // invoice. Its ID comes back in *credit_id.
  bool MakeCreditNote(const InvoiceRecord& invoice, const std::vector<CreditLine>& lines, int64_t number,
                      const QString& type, const QDate& today, int64_t* credit_id, QString* error);

  // The invoice a credit note corrects, as stored.
  std::optional<InvoiceRecord> CorrectedBy(int64_t credit_id);
  // What the credit notes of an invoice take off it: the sum of their
  // totals (lines and shipping) with the sign turned.
  Money Credited(int64_t invoice_id, TaxRules rules);

 private:
  BusinessDatabase& database_;
};

}  // namespace brellum

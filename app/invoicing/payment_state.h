#pragma once

#include <optional>
#include <vector>

#include <QDate>
#include <QString>

#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum {

class Settings;

enum class PaymentState { kUnpaid, kPartPaid, kPaid, kOverdue };

// "Unpaid", "Part-paid", "Paid", "Overdue".
QString PaymentStateText(PaymentState state);

// What an invoice asks for and what has come in.
struct PaymentStatus {
  // Empty for a document that asks for no payment: a draft, an estimate or
  // a quote (by the document names of the settings).
  std::optional<PaymentState> state;
  Money total;  // the printed total: line totals plus shipping
  Money paid;   // the sum of the payments
  Money owed;   // total - paid - credited, never below 0; 0 without a state
};

// The state of a document from its own data:
//  - a credit note (type "Credit Memo") asks for nothing: no state;
//  - terms on with the term "Paid": Paid, whatever was recorded;
//  - paid and credited at least the total: Paid (also a total of 0, and
//    over-payment); `credited` is what its credit notes take off;
//  - otherwise Overdue when the printed invoice would carry the overdue
//    warning (terms on, "Pay Later", today after the date plus the net days),
//  - else Part-paid when something came in, Unpaid when nothing did.
// The total is formed exactly as on the screen and the printed invoice.
PaymentStatus StatusOf(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines, Money paid,
                       const Settings& settings, const QDate& today, Money credited = Money());

// Draft, Estimate and Quote (by the document names of the settings): their
// numbers are spent once printed, but they stay free to change and delete.
bool IsProvisional(const QString& type, const Settings& settings);

}  // namespace brellum

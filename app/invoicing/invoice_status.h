#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QDate>

#include "app/data/invoice_facts.h"
#include "app/invoicing/payment_state.h"
#include "app/printing/invoice_layout.h"

namespace brellum {

class Settings;

// The payment state of stored invoices. Every state the program shows or
// prints goes through StatusOfFacts, so whatever else comes to count
// towards what is owed is added there (and read into InvoiceFacts) once.
PaymentStatus StatusOfFacts(const InvoiceFacts& facts, const Settings& settings, const QDate& today);

// What credit notes take off the invoice they correct: their printed totals
// with the sign turned (their lines are the invoice's negated).
Money CreditedBy(const std::vector<InvoiceFacts::CreditNote>& credit_notes, const Settings& settings);

// One invoice, read afresh: its record, lines and payments. Empty when there
// is no invoice with that ID. Engine errors pass through as exceptions.
std::optional<PaymentStatus> StatusOfInvoice(InvoiceFactsReader& reader, int64_t invoice_id,
                                             const Settings& settings, const QDate& today);

// Every invoice by ID, read in one sweep (for a list of thousands).
std::unordered_map<int64_t, PaymentStatus> StatusOfAll(InvoiceFactsReader& reader, const Settings& settings,
                                                       const QDate& today);

// What the printed invoice shows below its total: empty when it has neither
// payments nor credit notes (or no invoice has that ID).
std::optional<PrintedPayments> PaymentsToPrint(InvoiceFactsReader& reader, int64_t invoice_id,
                                               const Settings& settings, const QDate& today);

// One line of the overdue list.
struct OverdueInvoice {
  InvoiceRecord invoice;
  QDate due;
  int days_overdue = 0;
  PaymentStatus status;
};

// The overdue invoices, the longest overdue first (then by ID).
std::vector<OverdueInvoice> OverdueInvoices(InvoiceFactsReader& reader, const Settings& settings,
                                            const QDate& today);

// The sum of what the overdue invoices still owe.
Money TotalOwed(const std::vector<OverdueInvoice>& overdue);

}  // namespace brellum

/*
 * Works out the payment status of invoices from the InvoiceFacts that an InvoiceFactsReader
 * returns. Each credit note is totalled with SumInvoice under the settings' tax rules, and
 * StatusOf combines the invoice, its lines, the amount paid, the settings, today's date and the
 * credited amount. The single-invoice helpers return nullopt when the reader has no facts for the
 * ID. The bulk helpers either map every invoice ID to its status or collect the overdue invoices,
 * longest overdue first; TotalOwed sums what those overdue invoices still owe.
 */
#include "app/invoicing/invoice_status.h"

#include <algorithm>

#include "app/printing/invoice_layout.h"

namespace brellum {

Money CreditedBy(const std::vector<InvoiceFacts::CreditNote>& credit_notes, const Settings& settings) {
  // Starts as a default Money and each note's total is subtracted, so notes totalling 50 and 30
  // give -80.
  Money credited;
  for (const InvoiceFacts::CreditNote& credit : credit_notes) {
    credited = credited - SumInvoice(credit.lines, credit.note.shipping, TaxRulesOf(settings)).total;
  }
  return credited;
}

PaymentStatus StatusOfFacts(const InvoiceFacts& facts, const Settings& settings, const QDate& today) {
  return StatusOf(facts.invoice, facts.lines, facts.paid, settings, today, CreditedBy(facts.credit_notes, settings));
}

std::optional<PaymentStatus> StatusOfInvoice(InvoiceFactsReader& reader, int64_t invoice_id,
                                             const Settings& settings, const QDate& today) {
  const std::optional<InvoiceFacts> facts = reader.Of(invoice_id);
  if (!facts) return std::nullopt;
  return StatusOfFacts(*facts, settings, today);
}

std::optional<PrintedPayments> PaymentsToPrint(InvoiceFactsReader& reader, int64_t invoice_id,
                                               const Settings& settings, const QDate& today) {
  const std::optional<InvoiceFacts> facts = reader.Of(invoice_id);
  // Nothing is printed for an invoice with no payments and no credit notes.
  if (!facts || (facts->payments == 0 && facts->credit_notes.empty())) return std::nullopt;
  const PaymentStatus status = StatusOfFacts(*facts, settings, today);
  // The last field is set only when the state is kPaid.
  return PrintedPayments{status.paid, status.owed, status.state == PaymentState::kPaid};
}

std::unordered_map<int64_t, PaymentStatus> StatusOfAll(InvoiceFactsReader& reader, const Settings& settings,
                                                       const QDate& today) {
  std::unordered_map<int64_t, PaymentStatus> states;
  for (const InvoiceFacts& facts : reader.All()) {
    // emplace keeps the first status if two invoices share an ID.
    states.emplace(facts.invoice.id, StatusOfFacts(facts, settings, today));
  }
  return states;
}

std::vector<OverdueInvoice> OverdueInvoices(InvoiceFactsReader& reader, const Settings& settings,
                                            const QDate& today) {
  std::vector<OverdueInvoice> overdue;
  // Non-const so the invoice can be moved into the result; the facts are not used after that.
  for (InvoiceFacts& facts : reader.All()) {
    const PaymentStatus status = StatusOfFacts(facts, settings, today);
    if (status.state != PaymentState::kOverdue) continue;
    // With no due date the date is invalid, and QDate::daysTo then returns 0.
    const QDate due = DueDate(facts.invoice).value_or(QDate());
    overdue.push_back({std::move(facts.invoice), due, int(due.daysTo(today)), status});
  }
  // A stable sort keeps the reader's order among invoices overdue by the same number of days.
  std::stable_sort(overdue.begin(), overdue.end(), [](const OverdueInvoice& a, const OverdueInvoice& b) {
    return a.days_overdue > b.days_overdue;
  });
  return overdue;
}

Money TotalOwed(const std::vector<OverdueInvoice>& overdue) {
  Money total;
  // Adds up each invoice's owed amount, starting from a default Money.
  for (const OverdueInvoice& o : overdue) total += o.status.owed;
  return total;
}

}  // namespace brellum

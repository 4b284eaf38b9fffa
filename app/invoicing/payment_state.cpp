/*
 * Works out an invoice's payment state and its total, paid and owed amounts from the invoice
 * record, its lines, the sum paid and credited, the settings and a given day, and gives each state
 * its display word. StatusOf calls IsProvisional to find the document types that ask for no
 * payment, and for them it returns a status with no state.
 */
#include "app/invoicing/payment_state.h"

#include "app/printing/invoice_layout.h"
#include "app/settings/settings.h"

namespace brellum {

QString PaymentStateText(PaymentState state) {
  switch (state) {
    case PaymentState::kUnpaid: return QStringLiteral("Unpaid");
    case PaymentState::kPartPaid: return QStringLiteral("Part-paid");
    case PaymentState::kPaid: return QStringLiteral("Paid");
    case PaymentState::kOverdue: return QStringLiteral("Overdue");
  }
  // Reached only for a value outside the four enumerators; the result is an empty string.
  return {};
}

PaymentStatus StatusOf(const InvoiceRecord& invoice, const std::vector<LineRecord>& lines, Money paid,
                       const Settings& settings, const QDate& today, Money credited) {
  PaymentStatus status;
  status.total = SumInvoice(lines, invoice.shipping, TaxRulesOf(settings)).total;
  status.paid = paid;
  // Draft, Estimate, Quote and credit notes: documents that ask for no payment.
  if (IsProvisional(invoice.type, settings) || invoice.type == settings.Value(u"Edit40")) return status;
  if (invoice.allow_terms && invoice.term_type == QStringLiteral("Paid")) {
    status.state = PaymentState::kPaid;
    return status;
  }
  // Paid and credited are added before the comparison. With a total of 100.30, paying 100.00 and
  // crediting 0.30 gives Paid, and owed keeps its default Money() value.
  if (paid + credited >= status.total) {
    status.state = PaymentState::kPaid;
    return status;
  }
  status.owed = status.total - paid - credited;
  if (IsOverdue(invoice, settings, today)) {
    status.state = PaymentState::kOverdue;
  } else {
    status.state = paid <= Money() ? PaymentState::kUnpaid : PaymentState::kPartPaid;
  }
  return status;
}

bool IsProvisional(const QString& type, const Settings& settings) {
  // The type is matched against the values stored under these three setting keys, so renaming a
  // document in the settings changes which types match.
  for (const char16_t* key : {u"Edit42", u"Edit35", u"Edit37"}) {
    if (type == settings.Value(key)) return true;
  }
  return false;
}

}  // namespace brellum

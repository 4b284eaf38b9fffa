#pragma once
// For tests: invoices with one untaxed line each, and their payments, stored
// in the database of a data folder.

#include <initializer_list>
#include <vector>

#include <QDate>
#include <QString>

#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "app/data/payment_store.h"

namespace brellum::testing {

struct SeedInvoice {
  const char* number;
  QDate date;
  const char* type;   // "Invoice", "Quote", ...
  const char* price;  // the one line's price; no taxes, no shipping
  const char* paid = nullptr;  // one payment of this amount, when given
};

// Every invoice has terms "Pay Later", Net 30, and the customer
// "Customer <number>". Returns false when the folder's database cannot be
// opened or a record cannot be stored.
inline bool SeedInvoices(const QString& data_dir, std::initializer_list<SeedInvoice> seeds) {
  BusinessDatabase database;
  QString error;
  if (!database.Open(data_dir, &error)) return false;
  InvoiceStore invoices(database);
  invoices.Load(false);
  LineStore lines(database);
  PaymentStore payments(database);
  for (const SeedInvoice& seed : seeds) {
    invoices.New(QString(seed.number).toLongLong(), seed.date);
    invoices.SetText("BillTo", "Customer " + QString(seed.number));
    invoices.SetText("InvoiceType", seed.type);
    invoices.SetBool("AllowTerms", true);
    invoices.SetText("TermType", "Pay Later");
    invoices.SetText("TermNetOrPaid", "30");
    invoices.Post();
    const int64_t id = invoices.CurrentId();
    lines.SetInvoice(id);
    lines.Load(false);
    lines.New(*Money::Parse("1"), *Money::Parse(seed.price), Money(), Money());
    lines.SetText("Description", "Widget");
    lines.Post();
    if (seed.paid) {
      PaymentRecord p;
      p.invoice_id = id;
      p.date = seed.date;
      p.amount = Money::Parse(seed.paid);
      if (!payments.Add(p, nullptr, &error)) return false;
    }
  }
  return true;
}

}  // namespace brellum::testing

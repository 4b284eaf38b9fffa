#include "app/data/invoice_facts.h"

#include <unordered_map>

#include "engine/query/frim_query.h"

namespace brellum {
namespace {

Money AmountOf(const frim::TFrimQuery& rows) {
  const frim::TField& amount = rows.FieldByName("Amount");
  if (amount.IsNull()) return Money();
  return Money::FromDouble(amount.AsFloat()).value_or(Money());
}

int64_t InvoiceIdOf(const frim::TFrimQuery& rows) {
  const frim::TField& id = rows.FieldByName("IDInvoice");
  return id.IsNull() ? 0 : id.AsLargeInt();
}

}  // namespace

std::optional<InvoiceFacts> InvoiceFactsReader::Of(int64_t invoice_id) {
  frim::TFrimQuery& invoice = query_.OpenRows("select * from Invoice where ID=:ID", {{"ID", invoice_id}});
  invoice.First();
  if (invoice.Eof()) {
    invoice.Close();
    return std::nullopt;
  }
  InvoiceFacts facts;
  facts.invoice = ReadInvoiceRecord(invoice);
  invoice.Close();

  facts.lines = LinesOf(invoice_id);

  if (payments_on_) {
    frim::TFrimQuery& payments =
        query_.OpenRows("select Amount from Payments where IDInvoice=:ID", {{"ID", invoice_id}});
    for (payments.First(); !payments.Eof(); payments.Next()) {
      facts.paid += AmountOf(payments);
      ++facts.payments;
    }
    payments.Close();
  }

  if (credits_on_) {
    for (const int64_t credit : query_.IntColumn("select IDCredit from CreditNotes where IDInvoice=:ID order by IDCredit",
                                                 {{"ID", invoice_id}})) {
      frim::TFrimQuery& note = query_.OpenRows("select * from Invoice where ID=:ID", {{"ID", credit}});
      note.First();
      if (note.Eof()) {
        note.Close();
        continue;
      }
      InvoiceFacts::CreditNote credit_note{ReadInvoiceRecord(note), {}};
      note.Close();
      credit_note.lines = LinesOf(credit);
      facts.credit_notes.push_back(std::move(credit_note));
    }
  }
  return facts;
}

std::vector<LineRecord> InvoiceFactsReader::LinesOf(int64_t invoice_id) {
  std::vector<LineRecord> records;
  frim::TFrimQuery& lines =
      query_.OpenRows("select * from InvoiceGoods where IDInvoice=:ID order by ID", {{"ID", invoice_id}});
  for (lines.First(); !lines.Eof(); lines.Next()) records.push_back(ReadLineRecord(lines));
  lines.Close();
  return records;
}

std::vector<InvoiceFacts> InvoiceFactsReader::All() {
  std::vector<InvoiceFacts> all;
  std::unordered_map<int64_t, size_t> index;
  frim::TFrimQuery& invoices = query_.OpenRows("select * from Invoice order by ID");
  for (invoices.First(); !invoices.Eof(); invoices.Next()) {
    InvoiceFacts facts;
    facts.invoice = ReadInvoiceRecord(invoices);
    index.emplace(facts.invoice.id, all.size());
    all.push_back(std::move(facts));
  }
  invoices.Close();

  frim::TFrimQuery& lines = query_.OpenRows("select * from InvoiceGoods order by IDInvoice, ID");
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const auto found = index.find(InvoiceIdOf(lines));
    if (found != index.end()) all[found->second].lines.push_back(ReadLineRecord(lines));
  }
  lines.Close();

  if (payments_on_) {
    frim::TFrimQuery& payments = query_.OpenRows("select IDInvoice, Amount from Payments");
    for (payments.First(); !payments.Eof(); payments.Next()) {
      const auto found = index.find(InvoiceIdOf(payments));
      if (found == index.end()) continue;
      all[found->second].paid += AmountOf(payments);
      ++all[found->second].payments;
    }
    payments.Close();
  }

  if (credits_on_) {
    frim::TFrimQuery& links = query_.OpenRows("select IDInvoice, IDCredit from CreditNotes order by IDCredit");
    std::vector<std::pair<size_t, size_t>> pairs;  // (invoice, credit note) positions
    for (links.First(); !links.Eof(); links.Next()) {
      const auto invoice = index.find(InvoiceIdOf(links));
      const frim::TField& credit_id = links.FieldByName("IDCredit");
      const auto credit = credit_id.IsNull() ? index.end() : index.find(credit_id.AsLargeInt());
      if (invoice != index.end() && credit != index.end()) pairs.emplace_back(invoice->second, credit->second);
    }
    links.Close();
    for (const auto& [invoice, credit] : pairs) {
      all[invoice].credit_notes.push_back({all[credit].invoice, all[credit].lines});
    }
  }
  return all;
}

}  // namespace brellum

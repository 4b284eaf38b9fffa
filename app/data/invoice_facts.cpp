/*
 * Builds InvoiceFacts from the database. Of reads one invoice with statements about that invoice
 * alone. All and Dated pass an open invoice statement to WithDetails, which reads the lines,
 * payments and credit links in one pass over each table and routes each row to its invoice through
 * a map from ID to position. Payments and credit notes are read only when the reader was made with
 * them on. Each statement is closed before the next one is opened.
 */
#include "app/data/invoice_facts.h"

#include <unordered_map>

#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// A NULL amount, or one FromDouble gives no value for, adds 0 to the sum.
Money AmountOf(const frim::TFrimQuery& rows) {
  const frim::TField& amount = rows.FieldByName("Amount");
  if (amount.IsNull()) return Money();
  return Money::FromDouble(amount.AsFloat()).value_or(Money());
}

// A NULL link reads as 0, which the position map finds only if an invoice has ID 0.
int64_t InvoiceIdOf(const frim::TFrimQuery& rows) {
  const frim::TField& id = rows.FieldByName("IDInvoice");
  return id.IsNull() ? 0 : id.AsLargeInt();
}

}  // namespace

std::optional<InvoiceFacts> InvoiceFactsReader::Of(int64_t invoice_id) {
  frim::TFrimQuery& invoice = query_.OpenRows("select * from Invoice where ID=:ID", {{"ID", invoice_id}});
  invoice.First();
  // With no row for that ID the statement is still closed before the empty result goes back.
  if (invoice.Eof()) {
    invoice.Close();
    return std::nullopt;
  }
  InvoiceFacts facts;
  // The record is taken as plain values before Close, so nothing later reads the closed row.
  facts.invoice = ReadInvoiceRecord(invoice);
  invoice.Close();

  // LinesOf runs only after Close because it opens its own statement through the same query_.
  facts.lines = LinesOf(invoice_id);

  if (payments_on_) {
    frim::TFrimQuery& payments =
        query_.OpenRows("select Amount from Payments where IDInvoice=:ID", {{"ID", invoice_id}});
    // Every payment row is counted, including one whose amount is NULL and adds 0.
    for (payments.First(); !payments.Eof(); payments.Next()) {
      facts.paid += AmountOf(payments);
      ++facts.payments;
    }
    payments.Close();
  }

  if (credits_on_) {
    // Credit note IDs come in ascending order; each is read as an invoice record with its own
    // lines, and an ID with no Invoice row is skipped.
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
  return WithDetails(query_.OpenRows("select * from Invoice order by ID"));
}

std::vector<InvoiceFacts> InvoiceFactsReader::Dated(const QDate& first, const QDate& last) {
  // Invalid dates or a reversed range return empty without running any statement; for 2024-03-01
  // to 2024-03-31 the bounds are >= Mar 1 and < Apr 1.
  if (!first.isValid() || !last.isValid() || last < first) return {};
  // Before the next day rather than up to the last one: a date that carries
  // a time of day still belongs to its day.
  return WithDetails(query_.OpenRows(
      "select * from Invoice where InvoiceDate >= :First and InvoiceDate < :After order by InvoiceDate, ID",
      {{"First", DateValue(first)}, {"After", DateValue(last.addDays(1))}}));
}

std::vector<InvoiceFacts> InvoiceFactsReader::WithDetails(frim::TFrimQuery& invoices) {
  std::vector<InvoiceFacts> all;
  // Maps invoice ID to its position in `all`; if an ID repeats, emplace keeps the first position.
  std::unordered_map<int64_t, size_t> index;
  for (invoices.First(); !invoices.Eof(); invoices.Next()) {
    InvoiceFacts facts;
    facts.invoice = ReadInvoiceRecord(invoices);
    index.emplace(facts.invoice.id, all.size());
    all.push_back(std::move(facts));
  }
  invoices.Close();
  // With no invoices the three table reads are skipped.
  if (all.empty()) return all;

  // Every line in the table is read and lines of invoices outside the map are dropped; ordering by
  // IDInvoice, ID gives each invoice its lines in ID order, as LinesOf does.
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
    // Links are collected while the CreditNotes statement is open and resolved only after its
    // Close, since resolving a link may open further statements.
    std::vector<std::pair<size_t, int64_t>> links;  // (invoice position, credit note ID)
    frim::TFrimQuery& rows = query_.OpenRows("select IDInvoice, IDCredit from CreditNotes order by IDCredit");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const frim::TField& credit = rows.FieldByName("IDCredit");
      if (credit.IsNull()) continue;
      const auto note = index.find(credit.AsLargeInt());
      // An invoice that appears as IDCredit is itself a credit note.
      if (note != index.end()) all[note->second].corrects_invoice = true;
      const auto invoice = index.find(InvoiceIdOf(rows));
      if (invoice != index.end()) links.emplace_back(invoice->second, credit.AsLargeInt());
    }
    rows.Close();
    for (const auto& [invoice, credit] : links) {
      if (const auto known = index.find(credit); known != index.end()) {
        // The lines pass has already run, so the copied entry carries the note's lines.
        all[invoice].credit_notes.push_back({all[known->second].invoice, all[known->second].lines});
        continue;
      }
      // A credit note outside what was read (another period): read on its own.
      frim::TFrimQuery& note = query_.OpenRows("select * from Invoice where ID=:ID", {{"ID", credit}});
      note.First();
      const bool found = !note.Eof();
      // A credit ID with no Invoice row has its statement closed and is then skipped.
      InvoiceFacts::CreditNote credit_note{found ? ReadInvoiceRecord(note) : InvoiceRecord(), {}};
      note.Close();
      if (!found) continue;
      credit_note.lines = LinesOf(credit);
      all[invoice].credit_notes.push_back(std::move(credit_note));
    }
  }
  return all;
}

}  // namespace brellum

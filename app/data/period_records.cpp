#include "app/data/period_records.h"

#include <exception>
#include <unordered_map>
#include <utility>

#include "app/data/business_database.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

std::vector<LineRecord> LinesOf(BoundQuery query, int64_t invoice_id) {
  std::vector<LineRecord> records;
  frim::TFrimQuery& lines = query.OpenRows("select * from InvoiceGoods where IDInvoice=:ID order by ID", {{"ID", invoice_id}});
  for (lines.First(); !lines.Eof(); lines.Next()) records.push_back(ReadLineRecord(lines));
  lines.Close();
  return records;
}

// Attaches to each document the credit notes made against it. Credit notes
// are few, so each is read on its own.
void ReadCreditNotes(BoundQuery query, std::vector<PeriodDocument>& documents) {
  std::unordered_map<int64_t, size_t> index;
  for (size_t i = 0; i < documents.size(); ++i) index.emplace(documents[i].invoice.id, i);
  std::vector<std::pair<size_t, int64_t>> links;  // (document, credit note ID)
  frim::TFrimQuery& rows = query.OpenRows("select IDInvoice, IDCredit from CreditNotes order by IDCredit");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const frim::TField& invoice = rows.FieldByName("IDInvoice");
    const frim::TField& credit = rows.FieldByName("IDCredit");
    if (invoice.IsNull() || credit.IsNull()) continue;
    const auto found = index.find(invoice.AsLargeInt());
    if (found != index.end()) links.emplace_back(found->second, credit.AsLargeInt());
    const auto note = index.find(credit.AsLargeInt());
    if (note != index.end()) documents[note->second].corrects_invoice = true;
  }
  rows.Close();
  for (const auto& [document, credit] : links) {
    frim::TFrimQuery& note = query.OpenRows("select * from Invoice where ID=:ID", {{"ID", credit}});
    note.First();
    if (note.Eof()) {
      note.Close();
      continue;
    }
    InvoiceFacts::CreditNote credit_note{ReadInvoiceRecord(note), {}};
    note.Close();
    credit_note.lines = LinesOf(query, credit);
    documents[document].credit_notes.push_back(std::move(credit_note));
  }
}

}  // namespace

std::vector<PeriodDocument> ReadPeriodDocuments(BoundQuery query, const QDate& first, const QDate& last,
                                                bool payments, bool credits) {
  std::vector<PeriodDocument> documents;
  if (!first.isValid() || !last.isValid() || last < first) return documents;
  // Before the next day rather than up to the last one: a date that carries
  // a time of day still belongs to its day.
  frim::TFrimQuery& rows = query.OpenRows(
      "select * from Invoice where InvoiceDate >= :First and InvoiceDate < :After order by InvoiceDate, ID",
      {{"First", DateValue(first)}, {"After", DateValue(last.addDays(1))}});
  for (rows.First(); !rows.Eof(); rows.Next()) documents.push_back({ReadInvoiceRecord(rows), {}, Money(), {}, false});
  rows.Close();

  for (PeriodDocument& document : documents) {
    frim::TFrimQuery& lines =
        query.OpenRows("select * from InvoiceGoods where IDInvoice=:ID order by ID", {{"ID", document.invoice.id}});
    for (lines.First(); !lines.Eof(); lines.Next()) document.lines.push_back(ReadLineRecord(lines));
    lines.Close();
    if (!payments) continue;
    frim::TFrimQuery& paid =
        query.OpenRows("select Amount from Payments where IDInvoice=:ID", {{"ID", document.invoice.id}});
    for (paid.First(); !paid.Eof(); paid.Next()) {
      const frim::TField& amount = paid.FieldByName("Amount");
      if (!amount.IsNull()) document.paid += Money::FromDouble(amount.AsFloat()).value_or(Money());
    }
    paid.Close();
  }
  if (credits && !documents.empty()) ReadCreditNotes(query, documents);
  return documents;
}

bool ReadPeriodDocuments(BusinessDatabase& database, const QDate& first, const QDate& last,
                         std::vector<PeriodDocument>* documents, QString* error) {
  try {
    *documents = ReadPeriodDocuments(database.Aux(), first, last, database.PaymentsOn(), database.IssuesOn());
    return true;
  } catch (const std::exception& e) {
    documents->clear();
    *error = QString("The invoices of the period could not be read: %1").arg(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace brellum

#include "app/data/period_records.h"

#include <exception>

#include "app/data/business_database.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

const QDate kDayZero(1899, 12, 30);

// A day as a number: a date parameter would stand in the statement as text,
// and a date compared with a text is compared as a text.
SqlValue DayNumber(const QDate& date) { return double(kDayZero.daysTo(date)); }

}  // namespace

std::vector<PeriodDocument> ReadPeriodDocuments(BoundQuery query, const QDate& first, const QDate& last,
                                                bool payments) {
  std::vector<PeriodDocument> documents;
  if (!first.isValid() || !last.isValid() || last < first) return documents;
  // Before the next day rather than up to the last one: a date that carries
  // a time of day still belongs to its day.
  frim::TFrimQuery& rows = query.OpenRows(
      "select * from Invoice where InvoiceDate >= :First and InvoiceDate < :After order by InvoiceDate, ID",
      {{"First", DayNumber(first)}, {"After", DayNumber(last.addDays(1))}});
  for (rows.First(); !rows.Eof(); rows.Next()) documents.push_back({ReadInvoiceRecord(rows), {}, Money()});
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
  return documents;
}

bool ReadPeriodDocuments(BusinessDatabase& database, const QDate& first, const QDate& last,
                         std::vector<PeriodDocument>* documents, QString* error) {
  try {
    *documents = ReadPeriodDocuments(database.Aux(), first, last, database.PaymentsOn());
    return true;
  } catch (const std::exception& e) {
    documents->clear();
    *error = QString("The invoices of the period could not be read: %1").arg(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace brellum

/*
 * Writes the customers or goods table as CSV bytes. An Exporter emits a header row of the spec's
 * field names when constructed, then one row per query record through CsvWriter, counting the
 * records. ExportTableCsv feeds it every table row ordered by ID, while ExportListedCsv feeds it
 * whatever the list visits.
 */
#include "app/data/csv_export.h"

#include <QDate>
#include <QStringList>

#include "app/data/bound_query.h"
#include "app/data/business_schema.h"
#include "app/data/csv_writer.h"
#include "app/data/list_store.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// Any table other than kCustomers maps to Goods.
const TableSpec& SpecOf(BusinessDatabase::Table table) {
  return table == BusinessDatabase::Table::kCustomers ? CustomersTable() : GoodsTable();
}

// A null field gives an empty cell. A float that Money cannot represent also gives an empty cell
// rather than a number. Dates are stored as a float day count and converted through DateOfDay.
QString FieldText(const frim::TField& field, FieldKind kind) {
  if (field.IsNull()) return {};
  switch (kind) {
    case FieldKind::kLargeint: return QString::number(field.AsLargeInt());
    case FieldKind::kFloat: {
      const std::optional<Money> amount = Money::FromDouble(field.AsFloat());
      return amount ? CsvWriter::Amount(*amount) : QString();
    }
    case FieldKind::kDate: return DateOfDay(field.AsFloat()).toString(Qt::ISODate);
    case FieldKind::kBoolean: return field.AsBoolean() ? "true" : "false";
    case FieldKind::kString:
    case FieldKind::kBlob: return QString::fromStdString(field.AsString());
  }
  return {};
}

class Exporter {
 public:
  // The header is written here so it always comes before any row that Add appends.
  explicit Exporter(const TableSpec& spec) : spec_(spec) {
    QStringList header;
    for (const FieldSpec& field : spec_.fields) header.append(QString::fromLatin1(field.name));
    writer_.AddRow(header);
  }

  void Add(const frim::TFrimQuery& query) {
    QStringList row;
    // Each field is looked up by name in the current record, so the query must return every field
    // of the spec, as "select *" does.
    for (const FieldSpec& field : spec_.fields) row.append(FieldText(query.FieldByName(field.name), field.kind));
    writer_.AddRow(row);
    ++records_;
  }

  CsvExport Result() const { return {writer_.Bytes(), records_}; }

 private:
  // Held by reference, so the spec must outlive the exporter; the schema statics do.
  const TableSpec& spec_;
  CsvWriter writer_;
  int records_ = 0;
};

}  // namespace

CsvExport ExportTableCsv(BusinessDatabase& database, BusinessDatabase::Table table) {
  Exporter exporter(SpecOf(table));
  BoundQuery aux = database.Aux();
  frim::TFrimQuery& rows = table == BusinessDatabase::Table::kCustomers
                               ? aux.OpenRows("select * from Customers order by ID")
                               : aux.OpenRows("select * from Goods order by ID");
  for (; !rows.Eof(); rows.Next()) exporter.Add(rows);
  rows.Close();
  return exporter.Result();
}

CsvExport ExportListedCsv(ListStore& list) {
  Exporter exporter(SpecOf(list.Spec().table));
  // The query is only passed inside the callback, so Add turns its values into text immediately.
  list.VisitListed([&](const frim::TFrimQuery& query) { exporter.Add(query); });
  return exporter.Result();
}

}  // namespace brellum

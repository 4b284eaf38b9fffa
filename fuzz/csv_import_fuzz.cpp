// libFuzzer target: a CSV file as Import plans it against a small database.
// The first byte picks the table (bit 0: items) and the decimal separator
// (bit 1: a comma), the rest is the file. Whatever the bytes, planning must
// not crash; a file it refuses has no rows; every row is refused or gets an
// ID of its own that no record has, with a value for every field.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

#include <QByteArray>
#include <QTemporaryDir>

#include "app/data/business_database.h"
#include "app/data/csv_import.h"

namespace {

using brellum::BusinessDatabase;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Two customers and two items, made once: planning only reads.
std::unique_ptr<BusinessDatabase> MakeDatabase() {
  static QTemporaryDir dir;
  auto database = std::make_unique<BusinessDatabase>();
  QString error;
  Check(dir.isValid() && database->Open(dir.path(), &error));
  brellum::BoundQuery aux = database->Aux();
  aux.Exec("insert into Customers (ID, BillTo, BillAddress1) values (1, 'Acme', 'Main St')");
  aux.Exec("insert into Customers (ID, BillTo) values (2, 'Zoë')");
  aux.Exec("insert into Goods (ID, Description, Price) values (1, 'Bolt', 0.25)");
  aux.Exec("insert into Goods (ID, Description) values (2, 'Nut')");
  database->Commit();
  return database;
}

BusinessDatabase& Database() {
  // Made after the engine it opens, so it is closed before the engine goes.
  static const std::unique_ptr<BusinessDatabase> database = MakeDatabase();
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto table = (data[0] & 1) ? BusinessDatabase::Table::kGoods : BusinessDatabase::Table::kCustomers;
  brellum::CsvImportOptions options;
  options.decimal_point = (data[0] & 2) ? QChar(u',') : QChar(u'.');
  options.today = QDate(2024, 1, 31);
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  const brellum::CsvImportPlan plan = brellum::PlanCsvImport(Database(), table, bytes, options);
  if (!plan.error.isEmpty()) {
    Check(plan.rows.empty());
    return 0;
  }
  std::set<int64_t> ids = {1, 2};
  for (const brellum::CsvImportRow& row : plan.rows) {
    Check(row.texts.size() == plan.fields.size());
    if (row.Refused()) {
      Check(row.id == 0);
      continue;
    }
    Check(row.id > 0 && ids.insert(row.id).second);
    Check(row.values.size() == size_t(plan.fields.size()));
  }
  Check(plan.Addable(true) == int(plan.rows.size()) - plan.Refused());
  Check(plan.Addable(false) == plan.Addable(true) - plan.Duplicates());
  return 0;
}

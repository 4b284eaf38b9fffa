#pragma once

#include <QByteArray>

#include "app/data/business_database.h"

namespace brellum {

class ListStore;

// Customers or items as CSV (CsvWriter): a header row with the table's field
// names in the table's order, ID first, then one row per record. Amounts and
// rates have a point and two decimals, dates are YYYY-MM-DD, an empty field
// stays empty. Engine errors pass through as exceptions.
struct CsvExport {
  QByteArray bytes;
  int records = 0;
};

// Every record of the customers or the goods table, by ID.
CsvExport ExportTableCsv(BusinessDatabase& database, BusinessDatabase::Table table);
// The records the list shows under its filter, in its order.
CsvExport ExportListedCsv(ListStore& list);

}  // namespace brellum

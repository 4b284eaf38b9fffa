#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include "app/data/bound_query.h"
#include "app/data/business_database.h"
#include "app/money/money.h"

namespace brellum {

// Customers or items from a CSV file (CsvReader), in two steps: the plan
// reads the file and says, row by row, what would be added with which ID and
// what is refused and why; adding then writes the accepted rows in one
// commit, so that a failure part-way leaves the tables as they were.
//
// Columns are found by the table's field names in the header, in any case
// and order; other columns are ignored and listed. A row without an ID, or
// with one that is taken, gets the next free ID. Rows that match an existing
// record (or an earlier row) are marked as duplicates: a customer by name
// and first two billing address lines, an item by description and price,
// letters compared without regard to case.

struct CsvImportOptions {
  // What separates the decimals of prices and rates in the file.
  QChar decimal_point = u'.';
  // For items: the rates and the date when the file has no such column.
  Money default_tax1;
  Money default_tax2;
  QDate today;
};

struct CsvImportRow {
  int line = 0;              // where the record starts in the file, from 1
  QStringList texts;         // the table's fields in order, as read
  std::vector<SqlValue> values;  // the table's fields in order, as stored
  int64_t id = 0;            // the ID it gets (0 when refused)
  QString refusal;           // why it cannot be added; empty when it can
  QString duplicate_of;      // "customer 12", "line 4"; empty when new
  bool Refused() const { return !refusal.isEmpty(); }
  bool Duplicate() const { return !duplicate_of.isEmpty(); }
};

struct CsvImportPlan {
  BusinessDatabase::Table table = BusinessDatabase::Table::kCustomers;
  QString error;                 // the file cannot be imported at all
  QStringList fields;            // the table's field names, in order
  QStringList ignored_columns;   // header names that are not fields
  std::vector<CsvImportRow> rows;  // in file order; empty rows left out

  // The rows that would be added.
  int Addable(bool with_duplicates) const;
  int Refused() const;
  int Duplicates() const;
};

// Reads `bytes` for the customers or the goods table. Engine errors (while
// reading the IDs and records already there) pass through as exceptions.
CsvImportPlan PlanCsvImport(BusinessDatabase& database, BusinessDatabase::Table table, const QByteArray& bytes,
                            const CsvImportOptions& options);

// Adds the rows the plan accepts (the duplicates too when asked) in one
// commit and returns how many. When anything fails, nothing is added and
// the engine's error passes through. `before_row` is called with the index
// of each row before it is written.
int AddCsvRows(BusinessDatabase& database, const CsvImportPlan& plan, bool with_duplicates,
               const std::function<void(size_t row)>& before_row = {});

}  // namespace brellum

#pragma once
// The invoicing program's four tables (Customers, Goods, Invoice,
// InvoiceGoods, as the program lays them out, without indexes) and
// deterministic rows for them at any size: shared by sql_bench and by the
// round-trip test of frimtable's SQL dump. Rows depend only on their ID (or
// line index) and the table sizes.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/dataset/field.h"
#include "engine/dataset/field_type.h"

namespace invoice_data {

enum class Kind { kInt, kString, kFloat, kBool, kDate, kBlob };

struct Column {
  const char* name;
  Kind kind;
  int size = 0;
};

extern const std::vector<Column> kCustomers;
extern const std::vector<Column> kGoods;
extern const std::vector<Column> kInvoice;
extern const std::vector<Column> kInvoiceGoods;

// A column value: NULL, LargeInt, Float or date (day-time number), String, Boolean.
using Value = std::variant<std::monostate, int64_t, double, std::string, bool>;
using Row = std::vector<Value>;

struct Sizes {
  int64_t customers, goods, invoices, lines;
};

std::string CustomerName(int64_t id);
std::string CustomerAddress1(int64_t id);
std::string CustomerAddress2(int64_t id);
std::string GoodName(int64_t id);
double GoodPrice(int64_t id);

Row CustomerRow(int64_t id);
Row GoodRow(int64_t id);
Row InvoiceRow(int64_t id, const Sizes& n);
// Lines come in invoice order, as they are entered with their invoice.
Row LineRow(int64_t index, const Sizes& n);

struct TableSpec {
  const char* name;
  const std::vector<Column>* columns;
  int64_t count;
  std::function<Row(int64_t)> row;  // by 1-based ID (lines: 0-based index)
  int64_t first = 1;
};

// The four tables in the order the program makes them.
std::vector<TableSpec> Tables(const Sizes& n);

// The field type of a column and how a value goes into a field (NULL: left as it is).
frim::TFieldType FieldType(Kind kind);
void SetField(frim::TField& f, Kind kind, const Value& v);

}  // namespace invoice_data

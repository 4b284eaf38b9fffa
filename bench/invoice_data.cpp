/*
 * Defines the column layouts of the four tables, and makes every row from a random generator
 * seeded by table number and row, so any row can be rebuilt alone from its ID and the sizes.
 * Invoice and line rows call the same customer and good helpers (names, addresses, prices) as the
 * Customers and Goods rows, so an invoice repeats its customer's values and a line repeats its
 * good's name and price. Tables bundles each layout with its row count and row maker for the fill
 * loops. FieldType and SetField map each Kind onto the engine's field types and setters.
 */
#include "bench/invoice_data.h"

#include <chrono>
#include <random>

namespace invoice_data {

// The columns are listed in the order CustomerRow returns its values. Size applies to strings
// only.
const std::vector<Column> kCustomers = {
    {"ID", Kind::kInt},           {"BillTo", Kind::kString, 250},       {"ShipTo", Kind::kString, 250},
    {"BillAddress1", Kind::kString, 250}, {"ShipAddress1", Kind::kString, 250}, {"BillAddress2", Kind::kString, 250},
    {"ShipAddress2", Kind::kString, 250}, {"BillAddress3", Kind::kString, 250}, {"ShipAddress3", Kind::kString, 250},
    {"Phone", Kind::kString, 50}, {"Fax", Kind::kString, 50},           {"Email", Kind::kString, 250},
    {"Notes", Kind::kBlob}};

const std::vector<Column> kGoods = {{"ID", Kind::kInt},        {"Description", Kind::kString, 250},
                                    {"Price", Kind::kFloat},   {"Tax1", Kind::kFloat},
                                    {"Tax2", Kind::kFloat},    {"Vendor", Kind::kString, 250},
                                    {"Notes", Kind::kBlob},    {"DateAdded", Kind::kDate}};

const std::vector<Column> kInvoice = {
    {"ID", Kind::kInt},
    {"InvoiceID", Kind::kString, 25},
    {"BillTo", Kind::kString, 250},
    {"ShipTo", Kind::kString, 250},
    {"BillAddress1", Kind::kString, 250},
    {"ShipAddress1", Kind::kString, 250},
    {"BillAddress2", Kind::kString, 250},
    {"ShipAddress2", Kind::kString, 250},
    {"BillAddress3", Kind::kString, 250},
    {"ShipAddress3", Kind::kString, 250},
    {"Phone", Kind::kString, 50},
    {"Fax", Kind::kString, 50},
    {"Email", Kind::kString, 250},
    {"InvoiceType", Kind::kString, 25},
    {"AllowTerms", Kind::kBool},
    {"TermType", Kind::kString, 25},
    {"TermNetOrPaid", Kind::kString, 50},
    {"InvoiceDate", Kind::kDate},
    {"OrderNumber", Kind::kString, 50},
    {"SalesPerson", Kind::kString, 250},
    {"ShippedBy", Kind::kString, 100},
    {"AllowShipDate", Kind::kBool},
    {"InvoiceShipDate", Kind::kDate},
    {"ShippingValue", Kind::kFloat},
    {"TrackingNo", Kind::kString, 100},
    {"Notes", Kind::kBlob},
    {"InvoiceMonString", Kind::kString, 5},
    {"IsOldField", Kind::kBool}};

// The eight columns in the order LineRow returns them.
const std::vector<Column> kInvoiceGoods = {{"ID", Kind::kInt},        {"IDInvoice", Kind::kInt},
                                           {"Quantity", Kind::kFloat}, {"Description", Kind::kString, 250},
                                           {"Price", Kind::kFloat},    {"Tax1", Kind::kFloat},
                                           {"Tax2", Kind::kFloat},     {"Vendor", Kind::kString, 250}};

namespace {

// Exactly 16 words: Word takes r() % 16.
const char* const kWords[] = {"Harbor", "Summit", "Maple",  "Cedar", "Granite", "Willow", "Beacon", "Falcon",
                              "Orchid", "Copper", "Silver", "Pine",  "Meadow",  "River",  "Stone",  "Atlas"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Seed = table * 1000003² + row * 7919 + 1, in wrapping unsigned 64-bit. Table 1, row 5 gives
// 1,000,006,000,009 + 39,595 + 1 = 1,000,006,039,605. The distinct table numbers 1 to 7 give each
// helper its own stream, so CustomerName(5) is the same wherever it is called.
std::mt19937_64 RowRandom(int table, int64_t row) {
  return std::mt19937_64(static_cast<uint64_t>(table) * 1000003ULL * 1000003ULL + static_cast<uint64_t>(row) * 7919ULL + 1);
}

std::string Word(std::mt19937_64& r) { return kWords[r() % 16]; }
// A whole number of cents from 0 to max_cents - 1, as money. With 50000 that is 0.00 to 499.99, so
// GoodPrice spans 1.00 to 500.99.
double Money(std::mt19937_64& r, int max_cents) { return static_cast<double>(r() % static_cast<uint64_t>(max_cents)) / 100; }

// Day number (0 = 30 December 1899) of a calendar date.
double DayNumber(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  // Counted in days through std::chrono. For example, 1 January 1900 gives 2.
  const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  const sys_days base{std::chrono::year{1899} / December / 30};
  return static_cast<double>((d - base).count());
}

}  // namespace

std::string CustomerName(int64_t id) {
  auto r = RowRandom(1, id);
  return Word(r) + " " + Word(r) + " Supplies " + std::to_string(id);
}
// Street numbers repeat every 977 IDs: IDs 1 and 978 both give "2 Main Street".
std::string CustomerAddress1(int64_t id) { return std::to_string(id % 977 + 1) + " Main Street"; }
// Suites 1 to 40, repeating every 40 IDs.
std::string CustomerAddress2(int64_t id) { return "Suite " + std::to_string(id % 40 + 1); }

std::string GoodName(int64_t id) {
  auto r = RowRandom(2, id);
  return Word(r) + " widget " + std::to_string(id);
}
double GoodPrice(int64_t id) {
  auto r = RowRandom(3, id);
  return Money(r, 50000) + 1;
}

// The Bill and Ship columns share the name and the first two address lines. Each third address
// line is its own draw, so the two may differ. Fax and Notes are NULL.
Row CustomerRow(int64_t id) {
  auto r = RowRandom(4, id);
  const std::string name = CustomerName(id);
  return {id,
          name,
          name,
          CustomerAddress1(id),
          CustomerAddress1(id),
          CustomerAddress2(id),
          CustomerAddress2(id),
          Word(r) + "ville",
          Word(r) + "ville",
          "555-" + std::to_string(1000 + r() % 9000),
          std::monostate{},
          "office" + std::to_string(id) + "@example.com",
          std::monostate{}};
}

Row GoodRow(int64_t id) {
  auto r = RowRandom(5, id);
  // A braced list evaluates left to right, so the r() draws happen in written order on every
  // compiler. Tax1 is 5 or 8, Tax2 is 7 in one case of three and otherwise 0, and the day is 1 to
  // 28, so every month is valid.
  return {id,           GoodName(id), GoodPrice(id), static_cast<double>(r() % 2 ? 5 : 8),
          static_cast<double>(r() % 3 ? 0 : 7), Word(r) + " Trading", std::monostate{},
          DayNumber(2024, static_cast<unsigned>(r() % 12 + 1), static_cast<unsigned>(r() % 28 + 1))};
}

Row InvoiceRow(int64_t id, const Sizes& n) {
  auto r = RowRandom(6, id);
  // A customer from 1 to n.customers. Its name and addresses come from the same helpers as its
  // Customers row.
  const int64_t customer = static_cast<int64_t>(r() % static_cast<uint64_t>(n.customers)) + 1;
  const std::string name = CustomerName(customer);
  const unsigned month = static_cast<unsigned>(r() % 12 + 1);
  // The year is 2025 or 2026.
  const int year = 2025 + static_cast<int>(r() % 2);
  const double date = DayNumber(year, month, static_cast<unsigned>(r() % 28 + 1));
  // Terms picks TermType "Net" with TermNetOrPaid "30", and no terms picks "Paid" with "Cash".
  const bool terms = r() % 2 == 0;
  return {id,
          std::to_string(1000 + id),
          name,
          name,
          CustomerAddress1(customer),
          CustomerAddress1(customer),
          CustomerAddress2(customer),
          CustomerAddress2(customer),
          std::monostate{},
          std::monostate{},
          "555-" + std::to_string(1000 + customer % 9000),
          std::monostate{},
          std::monostate{},
          std::string("Invoice"),
          terms,
          std::string(terms ? "Net" : "Paid"),
          std::string(terms ? "30" : "Cash"),
          date,
          "PO-" + std::to_string(r() % 100000),
          Word(r) + " Sales",
          std::string("Courier"),
          false,
          std::monostate{},
          Money(r, 5000),
          std::monostate{},
          std::monostate{},
          std::string(kMonths[month - 1]),
          true};
}

// Spreads the lines evenly in invoice order, using index 0 upward. With 50,000 invoices and
// 200,000 lines, indices 0 to 3 give invoice 1 and index 4 gives invoice 2. Indices at or past
// n.lines clamp to the last invoice.
Row LineRow(int64_t index, const Sizes& n) {
  auto r = RowRandom(7, index);
  const int64_t invoice = std::min(n.invoices, index * n.invoices / n.lines + 1);
  const int64_t good = static_cast<int64_t>(r() % static_cast<uint64_t>(n.goods)) + 1;
  // ID is index % 4 + 1, so line IDs cycle 1 to 4 and repeat across the table.
  return {index % 4 + 1,  invoice,          static_cast<double>(r() % 10 + 1), GoodName(good), GoodPrice(good),
          5.0,            0.0,              Word(r) + " Trading"};
}

// The Invoice and InvoiceGoods row makers capture the sizes by value, so they stay usable after
// this returns. Lines start at index 0, and the other tables at ID 1.
std::vector<TableSpec> Tables(const Sizes& n) {
  return {{"Customers", &kCustomers, n.customers, CustomerRow},
          {"Goods", &kGoods, n.goods, GoodRow},
          {"Invoice", &kInvoice, n.invoices, [n](int64_t id) { return InvoiceRow(id, n); }},
          {"InvoiceGoods", &kInvoiceGoods, n.lines, [n](int64_t i) { return LineRow(i, n); }, 0}};
}

// A NULL value leaves the field unchanged, and Blob columns are never set. std::get throws when
// the value's alternative does not match the kind.
void SetField(frim::TField& f, Kind kind, const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return;
  switch (kind) {
    case Kind::kInt:
      f.SetAsLargeInt(std::get<int64_t>(v));
      break;
    case Kind::kString:
      f.SetAsString(std::get<std::string>(v));
      break;
    case Kind::kFloat:
    case Kind::kDate:
      // Float and Date both arrive as double. A Date goes in as a day-time number.
      if (kind == Kind::kDate) f.SetAsDateTime(std::get<double>(v));
      else f.SetAsFloat(std::get<double>(v));
      break;
    case Kind::kBool:
      f.SetAsBoolean(std::get<bool>(v));
      break;
    case Kind::kBlob:
      break;
  }
}

frim::TFieldType FieldType(Kind kind) {
  switch (kind) {
    case Kind::kInt:
      return frim::ftLargeint;
    case Kind::kString:
      return frim::ftString;
    case Kind::kFloat:
      return frim::ftFloat;
    case Kind::kBool:
      return frim::ftBoolean;
    case Kind::kDate:
      return frim::ftDate;
    case Kind::kBlob:
      return frim::ftBlob;
  }
  // Reached only by a Kind value outside the enumerators.
  return frim::ftString;
}

}  // namespace invoice_data

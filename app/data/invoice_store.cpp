/*
 * InvoiceStore and LineStore are ListStore subclasses over the Invoice and InvoiceGoods tables;
 * each supplies its list spec and a FilterText for the base to apply. InvoiceStore builds its
 * filter from a month, a year and an optional set of IDs, and its Post and Delete keep the month
 * text and the dependent rows in step. LineStore limits the list to one invoice's lines and totals
 * them through ComputeLine. Free functions parse a typed invoice number or year and build the
 * filter text.
 */
#include "app/data/invoice_store.h"

#include "app/data/issue_store.h"

#include "engine/query/frim_query.h"
#include "engine/platform/datetime.h"
#include "engine/platform/format.h"

namespace brellum {
namespace {

// Indexed by month minus one; stored month text and filter text both come from this table.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The full list of the line grid's fields; the grid shows the tax columns
// in use.
std::vector<std::string> LineFields(int levels) {
  // Two tax levels give seven fields and zero levels give five.
  std::vector<std::string> fields = {"ID", "Description", "Quantity", "Price"};
  if (levels >= 1) fields.push_back("Tax1");
  if (levels >= 2) fields.push_back("Tax2");
  fields.push_back("Vendor");
  return fields;
}

}  // namespace

std::optional<int64_t> ReadInvoiceNumber(std::string_view text) {
  // Nineteen or more digits are refused before the loop; eighteen nines plus one still fits int64,
  // so the loop never overflows.
  if (text.empty() || text.size() > size_t(kMaxInvoiceNumberDigits)) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "0042" the value goes 0, 0, 4, 42.
    value = value * 10 + (c - '0');
  }
  return value;
}

QString EnglishMonth(const QDate& date) {
  if (!date.isValid()) return {};
  // Month 1 to 12 maps to index 0 to 11.
  return QString::fromLatin1(kMonths[date.month() - 1]);
}

std::optional<int> ReadFilterYear(const QString& text) {
  // At most four digits, so a year read here is at most 9999.
  if (text.isEmpty() || text.size() > 4) return std::nullopt;
  int year = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    year = year * 10 + (c.unicode() - u'0');
  }
  if (year < 1) return std::nullopt;  // no year 0 in the calendar
  return year;
}

std::string InvoiceFilterText(int month, std::optional<int> year) {
  std::string filter;
  if (month >= 1 && month <= 12) {
    // For month 10 this gives "(InvoiceMonString='Oct' OR IsOldField is NULL) AND ", so invoices
    // with a NULL IsOldField pass every month. A month outside 1 to 12 adds no month condition.
    filter = std::string("(InvoiceMonString='") + kMonths[month - 1] + "' OR IsOldField is NULL) AND ";
  }
  filter += kAllFilter;
  if (year) {
    // The filter reads date constants in the process's short date form, so
    // they are written in that same form.
    const frim::FormatSettings& format = frim::CurrentFormatSettings();
    // Both ends are inclusive, 1 Jan to 31 Dec. In M/d/yyyy form they read 1/1/2004 and
    // 12/31/2004, and in dd.MM.yyyy form 01.01.2004 and 31.12.2004.
    filter += " AND InvoiceDate>='" + frim::DateToStr(frim::EncodeDate(*year, 1, 1), format) +
              "' AND InvoiceDate<='" + frim::DateToStr(frim::EncodeDate(*year, 12, 31), format) + "'";
  }
  return filter;
}

// ---------------------------------------------------------------------------

InvoiceStore::InvoiceStore(BusinessDatabase& database)
    : ListStore(database, database.Invoice(),
                ListSpec{BusinessDatabase::Table::kInvoice,
                         "select * from Invoice order by ",
                         {"ID", "InvoiceDate", "BillTo"},
                         ListOrder({"ID", "InvoiceDate", "BillTo", "", "", "", ""},
                                   {{"InvoiceDate", true}, {"ID", false}, {"BillTo", true}}),
                         "BillTo"}) {}

const std::vector<const char*>& InvoiceStore::TextFields() {
  static const std::vector<const char*> fields = {
      "BillTo", "BillAddress1", "BillAddress2", "BillAddress3", "ShipTo",      "ShipAddress1", "ShipAddress2",
      "ShipAddress3", "Phone", "Fax",         "Email",        "OrderNumber", "SalesPerson",  "TrackingNo"};
  return fields;
}

int64_t InvoiceStore::NextPrintedNumber(int64_t starting) {
  std::optional<int64_t> largest;
  // Reads every stored InvoiceID through Aux, not the filtered list.
  for (const std::string& text : Database().Aux().TextColumn("select InvoiceID from Invoice")) {
    const std::optional<int64_t> number = ReadInvoiceNumber(text);
    if (number && (!largest || *number > *largest)) largest = number;
  }
  // A number that went out stays spent after its invoice is gone.
  const std::optional<int64_t> issued = IssueStore(Database()).HighestIssuedNumber();
  if (issued && (!largest || *issued > *largest)) largest = issued;
  // Largest 1001 with starting 1000 gives 1002; with starting 5000 it gives 5000; with no number
  // at all the result is the larger of 1 and starting.
  const int64_t candidate = largest ? *largest + 1 : 1;
  return candidate < starting ? starting : candidate;
}

void InvoiceStore::New(int64_t printed_number, const QDate& today) {
  // IsOldField true means the month filter applies to the new invoice through its month text.
  AppendWithNextId();
  SetBool("IsOldField", true);
  SetDate("InvoiceDate", today);
  SetDate("InvoiceShipDate", today);
  SetAmount("ShippingValue", Money());
  SetText("InvoiceMonString", EnglishMonth(today));
  SetText("InvoiceID", QString::number(printed_number));
}

// Choosing a month drops the ID set, and SetIdFilter resets the month to 0, so the two never
// combine; the year is kept in both cases.
void InvoiceStore::SetMonth(int month) {
  month_ = month;
  ids_.reset();
  Refilter();
}

void InvoiceStore::SetIdFilter(std::optional<std::vector<int64_t>> ids) {
  ids_ = std::move(ids);
  month_ = 0;
  Refilter();
}

void InvoiceStore::SetYear(std::optional<int> year) {
  year_ = year;
  Refilter();
}

std::string InvoiceStore::FilterText() const {
  if (!ids_) return InvoiceFilterText(month_, year_);
  // Made of numbers only; an empty set matches no record.
  std::string ids = "(ID=-1";
  // IDs {4, 7} give "(ID=-1 OR ID=4 OR ID=7) AND ", followed by the filter with no month.
  for (int64_t id : *ids_) ids += " OR ID=" + std::to_string(id);
  return ids + ") AND " + InvoiceFilterText(0, year_);
}

void InvoiceStore::Post() {
  // Outside an edit this does nothing; recomputing the month text from the date lets a changed
  // date move the invoice to another month's list.
  if (!Editing()) return;
  SetBool("IsOldField", true);
  SetText("InvoiceMonString", EnglishMonth(Date("InvoiceDate")));
  ListStore::Post();
}

void InvoiceStore::Delete() {
  // An unposted new invoice is only cancelled, since nothing of it is stored yet.
  if (Inserting()) {
    Cancel();
    return;
  }
  const int64_t id = CurrentId();
  if (id == 0) return;
  BoundQuery aux = Database().Aux();
  // The dependent rows go first, then the list row and the table row, with one Commit at the end.
  aux.Exec("delete from invoicegoods where IDInvoice=:ID", {{"ID", id}});
  // Its payments too: the next invoice may be given the same ID.
  if (Database().PaymentsOn()) aux.Exec("delete from Payments where IDInvoice=:ID", {{"ID", id}});
  // Its issued numbers stay spent but belong to no invoice; a credit note
  // gone leaves its invoice uncorrected.
  if (Database().IssuesOn()) {
    aux.Exec("update Issued set IDInvoice=0 where IDInvoice=:ID", {{"ID", id}});
    // Removes both links: notes made against this invoice, and the link where it is itself a note.
    aux.Exec("delete from CreditNotes where IDCredit=:ID or IDInvoice=:ID2", {{"ID", id}, {"ID2", id}});
  }
  Query().Delete();
  aux.Exec("Delete from Invoice where ID=:ID", {{"ID", id}});
  Database().Commit();
}

// ---------------------------------------------------------------------------

LineStore::LineStore(BusinessDatabase& database)
    : ListStore(database, database.InvoiceGoods(),
                ListSpec{BusinessDatabase::Table::kInvoiceGoods,
                         "select * from invoicegoods order by ",
                         LineFields(2),
                         ListOrder({"ID", "Description", "Quantity", "Price", "Tax1", "Tax2", "Vendor"},
                                   {{"ID", true},
                                    {"Description", true},
                                    {"Quantity", true},
                                    {"Price", true},
                                    {"Tax1", true},
                                    {"Tax2", true},
                                    {"Vendor", true}}),
                         "Description"}) {}

void LineStore::SetTaxLevels(int levels) {
  std::vector<std::string> fields = LineFields(levels);
  SetGridFields(fields);
  // Pads to seven names, so with one level the order fields read ID, Description, Quantity, Price,
  // Tax1, Vendor and an empty name; column 5 then sorts by Vendor.
  fields.resize(7);
  Order().SetFullFields(std::move(fields));
}

std::string LineStore::FilterText() const {
  // A filter on the indexed field picks the invoice's lines without reading
  // the others; made of a number only.
  return "IDInvoice=" + std::to_string(invoice_id_);
}

void LineStore::New(Money quantity, Money price, Money tax1, Money tax2) {
  // Line IDs are numbered per invoice, so a new invoice's first line gets ID 1.
  const int64_t id = Database().NextLineId(invoice_id_);
  Append();
  SetInt("ID", id);
  SetInt("IDInvoice", invoice_id_);
  SetAmount("Quantity", quantity);
  SetAmount("Price", price);
  SetAmount("Tax1", tax1);
  SetAmount("Tax2", tax2);
}

std::optional<LineAmounts> LineAmountsOf(std::optional<Money> price, std::optional<Money> quantity,
                                         std::optional<Money> rate1, std::optional<Money> rate2, TaxRules rules) {
  // An empty value counts as 0, as it always has.
  return ComputeLine(price.value_or(Money()), quantity.value_or(Money()), rate1.value_or(Money()),
                     rate2.value_or(Money()), rules);
}

std::optional<LineAmounts> LineStore::CurrentAmounts(TaxRules rules) const {
  return LineAmountsOf(Amount("Price"), Amount("Quantity"), Amount("Tax1"), Amount("Tax2"), rules);
}

// Walk visits each listed line; a line whose amounts come back empty adds nothing.
Money LineStore::Total(TaxRules rules) {
  Money total;
  Walk([&] {
    if (const std::optional<LineAmounts> line = CurrentAmounts(rules)) total += line->total;
  });
  return total;
}

}  // namespace brellum

namespace brellum {

InvoiceRecord InvoiceStore::CurrentRecord() { return ReadInvoiceRecord(Query()); }

std::vector<LineRecord> LineStore::Records() {
  std::vector<LineRecord> lines;
  // Records come in list order, one per listed line.
  Walk([&] { lines.push_back(ReadLineRecord(Query())); });
  return lines;
}

}  // namespace brellum

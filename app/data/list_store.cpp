/*
 * Wraps one engine query of the business database as a sorted, letter-filtered list with a current
 * record. Load builds the statement from the spec's select head plus the ListOrder clause, sets
 * the filter and opens it, and every reader below expects it open. Grid readers format fields
 * through GridText; Walk moves through all records and then restores the position. The setters do
 * not enter the edit state themselves, so BeginEdit or New comes first, and Post or Delete then
 * commit through the database. CustomerStore and GoodsStore only supply their table's spec and add
 * New and duplicate checks through the database's auxiliary query.
 */
#include "app/data/list_store.h"

#include "app/data/bound_query.h"
#include "engine/query/frim_query.h"
#include "engine/dataset/variant.h"

namespace brellum {
namespace {

// Non-const field lookup for the setters; the const readers call query_.FieldByName directly.
frim::TField& Field(frim::TFrimQuery& query, const char* name) { return query.FieldByName(name); }

}  // namespace

QString DisplayDate(const QDate& date) {
  // Indexed by month()-1, since a valid QDate's month runs 1..12.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Checked first: an invalid QDate reports month 0, which would index before the table.
  if (!date.isValid()) return {};
  // Day padded to two digits and year to four, so 5 March 2024 gives "05-Mar-2024" and year 987
  // gives "0987".
  return QString("%1-%2-%3")
      .arg(date.day(), 2, 10, QChar('0'))
      .arg(kMonths[date.month() - 1])
      .arg(date.year(), 4, 10, QChar('0'));
}

ListStore::ListStore(BusinessDatabase& database, frim::TFrimQuery& query, ListSpec spec)
    : database_(database), query_(query), spec_(std::move(spec)) {}

ListStore::~ListStore() = default;

bool ListStore::IsOpen() const { return query_.Active(); }

void ListStore::Load(bool relocate) {
  // Taken before Close, which gives up the position; 0 stands for no record, as CurrentId returns
  // 0 when closed or empty.
  const int64_t remembered = query_.Active() ? CurrentId() : 0;
  // Built from the list's fixed field names only.
  const std::string sql = std::string(spec_.select_head) + spec_.order.Clause();
  query_.Close();
  query_.SetSQL(sql);
  // The filter is set before Open, so the first fetch already holds only the letter's records; a
  // letter chosen while closed takes effect here.
  query_.SetFilter(FilterText());
  query_.SetFiltered(true);
  query_.Open();
  // Locate's result is ignored: if the remembered record is filtered out, the cursor stays where
  // Open put it.
  if (relocate && remembered != 0) Locate(remembered);
}

QString ListStore::GridText(const std::string& field_name, const QString& currency) const {
  const frim::TField& field = query_.FieldByName(field_name);
  // A null of any type shows as a blank cell.
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case frim::ftLargeint: return QString::number(field.AsLargeInt());
    case frim::ftFloat: {
      // Floats go through Money; a value Money cannot hold comes back empty and shows blank.
      const std::optional<Money> amount = Money::FromDouble(field.AsFloat());
      if (!amount) return {};
      // A quantity has no display format; amounts and rates show two decimals.
      if (field_name == "Quantity") return QString::fromStdString(amount->ToPlainText());
      const QString text = QString::fromStdString(amount->ToText2());
      // Only the Price column gets the currency in front, so 19.99 with "$" shows "$19.99"; other
      // amounts show "19.99".
      return field_name == "Price" ? currency + text : text;
    }
    // Date fields hold a day count as a float, turned into a QDate and then "dd-Mon-yyyy".
    case frim::ftDate: return DisplayDate(DateOfDay(field.AsFloat()));
    default: return QString::fromStdString(field.AsString());
  }
}

void ListStore::Walk(const std::function<void()>& visit) {
  if (!query_.Active()) return;
  // Back by bookmark: a locate by ID would read the whole table.
  const bool back = !query_.IsEmpty();
  const frim::TBookmark mark = back ? query_.GetBookmark() : frim::TBookmark();
  // The scroll handlers are moved out and nulled so that visiting each record does not fire them;
  // they are put back at the end.
  auto before = std::move(query_.BeforeScroll);
  auto after = std::move(query_.AfterScroll);
  query_.BeforeScroll = nullptr;
  query_.AfterScroll = nullptr;
  // Keeps bound controls from following each step of the walk.
  query_.DisableControls();
  for (query_.First(); !query_.Eof(); query_.Next()) visit();
  if (back) query_.GotoBookmark(mark);
  else query_.First();
  query_.EnableControls();
  query_.BeforeScroll = std::move(before);
  query_.AfterScroll = std::move(after);
}

std::vector<QStringList> ListStore::Rows(const QString& currency) {
  std::vector<QStringList> rows;
  if (!query_.Active()) return rows;
  // RecordCount only sizes the reservation; the walk itself decides how many rows are added.
  rows.reserve(size_t(query_.RecordCount()));
  Walk([&] {
    QStringList row;
    for (const std::string& field : spec_.grid_fields) row.append(GridText(field, currency));
    rows.push_back(std::move(row));
  });
  return rows;
}

QStringList ListStore::CurrentRow(const QString& currency) {
  QStringList row;
  // Uses the same columns and formatting as Rows, for the current record alone.
  if (query_.IsEmpty()) return row;
  for (const std::string& field : spec_.grid_fields) row.append(GridText(field, currency));
  return row;
}

int ListStore::Count() { return query_.Active() ? query_.RecordCount() : 0; }

int64_t ListStore::CurrentId() {
  if (!query_.Active() || query_.IsEmpty()) return 0;
  const frim::TField& id = Field(query_, "ID");
  // A record appended but not yet given an ID reads as 0 too.
  return id.IsNull() ? 0 : id.AsLargeInt();
}

bool ListStore::Locate(int64_t id) {
  if (!query_.Active()) return false;
  // Skips the search when the record is already current; the IsEmpty test stops Locate(0) on an
  // empty list from returning true through CurrentId's 0.
  if (CurrentId() == id && !query_.IsEmpty()) return true;
  return query_.Locate("ID", frim::Variant(static_cast<long long>(id)), {});
}

std::string ListStore::FilterText() const {
  // A letter gives a pair of like tests on the name field, e.g. 'a' on BillTo gives "BillTo like
  // 'A%' OR BillTo like 'a%'"; 0 gives kAllFilter.
  return filter_letter_ ? NameFilterText(spec_.name_field, filter_letter_) : kAllFilter;
}

void ListStore::SetNameFilter(char letter) {
  // Stored even while closed, so the next Load applies it through FilterText.
  filter_letter_ = letter;
  Refilter();
}

void ListStore::Refilter() {
  // Closed: nothing to filter now, and Load will set the filter when it opens.
  if (!query_.Active()) return;
  query_.SetFilter(FilterText());
  query_.SetFiltered(true);
}

void ListStore::BeginEdit() {
  // Not called again while editing or inserting, so a record being inserted stays in the insert
  // state.
  if (!Editing()) query_.Edit();
}

bool ListStore::Editing() const {
  return query_.State() == frim::dsEdit || query_.State() == frim::dsInsert;
}

bool ListStore::Inserting() const { return query_.State() == frim::dsInsert; }

void ListStore::Post() {
  if (!Editing()) return;
  query_.Post();
  // Committed right after the post, so the change reaches the file.
  database_.Commit();
}

void ListStore::Cancel() { query_.Cancel(); }

void ListStore::Delete() {
  if (Inserting()) {
    // A record being inserted is not stored yet, so cancelling it is all its deletion needs.
    query_.Cancel();
    return;
  }
  if (query_.IsEmpty()) return;
  // Read before Delete, because afterwards another record is current.
  const int64_t id = CurrentId();
  query_.Delete();
  // Records that share the ID go with it.
  BoundQuery aux = database_.Aux();
  switch (spec_.table) {
    case BusinessDatabase::Table::kCustomers: aux.Exec("Delete from Customers where ID=:ID", {{"ID", id}}); break;
    case BusinessDatabase::Table::kGoods: aux.Exec("Delete from Goods where ID=:ID", {{"ID", id}}); break;
    case BusinessDatabase::Table::kInvoice:
    // The invoice tables delete nothing more here.
    case BusinessDatabase::Table::kInvoiceGoods: break;
  }
  // One commit covers the query's delete and the aux delete together.
  database_.Commit();
}

QString ListStore::Text(const char* field) const {
  // Readable while inserting into an empty list, because Editing counts the insert state.
  if (!query_.Active() || (query_.IsEmpty() && !Editing())) return {};
  return QString::fromStdString(query_.FieldByName(field).AsString());
}

void ListStore::SetText(const char* field, const QString& text) {
  frim::TField& f = Field(query_, field);
  // An empty text clears a blob field to null rather than storing an empty string.
  if (text.isEmpty() && f.IsBlob()) {
    f.Clear();
    return;
  }
  const std::string value = text.toStdString();
  // Writes only when the text differs or the nullness disagrees with emptiness: a null field given
  // empty text stays null, and a null field given any text is written.
  if (f.AsString() != value || f.IsNull() != value.empty()) f.SetAsString(value);
}

std::optional<Money> ListStore::Amount(const char* field) const {
  if (!query_.Active() || (query_.IsEmpty() && !Editing())) return std::nullopt;
  const frim::TField& f = query_.FieldByName(field);
  if (f.IsNull()) return std::nullopt;
  // Money::FromDouble can still return empty for a value Money cannot hold.
  return Money::FromDouble(f.AsFloat());
}

void ListStore::SetAmount(const char* field, std::optional<Money> amount) {
  frim::TField& f = Field(query_, field);
  // An empty amount stores null, which Amount reads back as empty.
  if (amount) f.SetAsFloat(amount->ToDouble());
  else f.Clear();
}

QDate ListStore::Date(const char* field) const {
  if (!query_.Active() || (query_.IsEmpty() && !Editing())) return {};
  const frim::TField& f = query_.FieldByName(field);
  if (f.IsNull()) return {};
  return DateOfDay(f.AsFloat());
}

void ListStore::SetDate(const char* field, const QDate& date) {
  frim::TField& f = Field(query_, field);
  // An invalid date stores null; valid dates are stored as the day count that Date reads back
  // through DateOfDay.
  if (date.isValid()) f.SetAsFloat(DayOfDate(date));
  else f.Clear();
}

bool ListStore::Bool(const char* field) const {
  if (!query_.Active() || (query_.IsEmpty() && !Editing())) return false;
  const frim::TField& f = query_.FieldByName(field);
  // A null field reads as false.
  return !f.IsNull() && f.AsBoolean();
}

void ListStore::SetBool(const char* field, bool value) { Field(query_, field).SetAsBoolean(value); }

void ListStore::SetInt(const char* field, int64_t value) { Field(query_, field).SetAsLargeInt(value); }

void ListStore::Append() {
  query_.Append();
  // If the first Append leaves the query in some other state it is tried once more; after that the
  // state is not checked.
  if (query_.State() != frim::dsInsert) query_.Append();
}

void ListStore::AppendWithNextId() {
  // The ID is taken before the append and written into the new record, so CurrentId is nonzero
  // even before the post.
  const int64_t id = database_.NextId(spec_.table);
  Append();
  Field(query_, "ID").SetAsLargeInt(id);
}

// ---------------------------------------------------------------------------

CustomerStore::CustomerStore(BusinessDatabase& database)
    : ListStore(database, database.Customers(),
                ListSpec{BusinessDatabase::Table::kCustomers,
                         "select * from customers order by ",
                         {"ID", "BillTo"},
                         ListOrder({"ID", "BillTo", "", "", "", "", ""}, {{"ID", true}, {"BillTo", true}}),
                         "BillTo"}) {}

// The new customer is only appended; Post stores it.
void CustomerStore::New() { AppendWithNextId(); }

bool CustomerStore::HasCustomer(const QString& bill_to, const QString& address1, const QString& address2) {
  // An empty field is compared as an empty text.
  return Database()
             .Aux()
             .ScalarInt("select count(*) from Customers where UPPER(BillTo)=UPPER(:bill) and "
                        "UPPER(BillAddress1)=UPPER(:address1) and UPPER(BillAddress2)=UPPER(:address2)",
                        {{"bill", bill_to.toStdString()},
                         {"address1", address1.toStdString()},
                         {"address2", address2.toStdString()}})
             .value_or(0) > 0;
}

// Built once on first use and shared by every caller.
const std::vector<const char*>& CustomerStore::EditorFields() {
  static const std::vector<const char*> fields = {"BillTo",       "BillAddress1", "BillAddress2", "BillAddress3",
                                                  "ShipTo",       "ShipAddress1", "ShipAddress2", "ShipAddress3",
                                                  "Phone",        "Fax",          "Email"};
  return fields;
}

GoodsStore::GoodsStore(BusinessDatabase& database)
    : ListStore(database, database.Goods(),
                ListSpec{BusinessDatabase::Table::kGoods,
                         "select * from goods order by ",
                         {"ID", "Description", "Price", "Vendor", "DateAdded"},
                         ListOrder({"ID", "Description", "Price", "Vendor", "DateAdded", "", ""},
                                   {{"ID", true}, {"Description", true}, {"Price", true}, {"Vendor", true},
                                    {"DateAdded", true}}),
                         "Description"}) {}

void GoodsStore::New(Money tax1, Money tax2, const QDate& today) {
  // The taxes and date are written into the record just appended, before it is posted.
  AppendWithNextId();
  SetAmount("Tax1", tax1);
  SetAmount("Tax2", tax2);
  SetDate("DateAdded", today);
}

bool GoodsStore::HasItem(const QString& description, std::optional<Money> price) {
  // An empty price is bound as an empty SqlValue; a set price is bound as a double.
  const SqlValue price_value = price ? SqlValue(price->ToDouble()) : SqlValue();
  return Database()
             .Aux()
             .ScalarInt("select count(*) from Goods where UPPER(Description)=UPPER(:description) and Price=:price",
                        {{"description", description.toStdString()}, {"price", price_value}})
             .value_or(0) > 0;
}

}  // namespace brellum

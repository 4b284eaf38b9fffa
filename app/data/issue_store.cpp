/*
 * Records which invoice went out under which number and on what day, and links credit notes to the
 * invoices they correct, in the Issued and CreditNotes tables through the database's Aux queries.
 * Each public method checks On() first, so a file without those tables reads as empty. The writers
 * insert their rows and commit once at the end. On any exception they go through Fail, so a change
 * lands whole or not at all. Readers let engine exceptions through. New IDs in both tables are the
 * current largest plus one, or 1 when the table is empty.
 */
#include "app/data/issue_store.h"

#include <exception>

#include "app/data/bound_query.h"
#include "app/data/business_database.h"
#include "app/data/invoice_store.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// A failed change is undone as a whole, so that nothing half-done reaches
// the file with a later commit.
bool Fail(BusinessDatabase& database, const std::exception& e, const QString& what, QString* error) {
  // An exception from Rollback is swallowed so the user sees the original error; error must point
  // to a string.
  try {
    database.Rollback();
  } catch (const std::exception&) {
    // Nothing was committed either way.
  }
  *error = QString("%1: %2").arg(what, QString::fromUtf8(e.what()));
  return false;
}

std::string Std(const QString& text) { return text.toStdString(); }

}  // namespace

bool IssueStore::On() const { return database_.IsOpen() && database_.IssuesOn(); }

std::optional<QDate> IssueStore::IssuedOn(int64_t invoice_id) {
  if (!On() || invoice_id < 1) return std::nullopt;
  BoundQuery aux = database_.Aux();
  frim::TFrimQuery& rows =
      aux.OpenRows("select IssuedDate from Issued where IDInvoice=:Invoice", {{"Invoice", invoice_id}});
  std::optional<QDate> first;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const frim::TField& day = rows.FieldByName("IssuedDate");
    const QDate date = day.IsNull() ? QDate() : DateOfDay(day.AsFloat());
    // An invoice has one row per number it went out under, and the earliest valid day wins: rows
    // for 2026-03-02 and 2026-03-09 give 2026-03-02. A null day becomes an invalid QDate and is
    // skipped.
    if (date.isValid() && (!first || date < *first)) first = date;
  }
  rows.Close();
  return first;
}

bool IssueStore::MarkIssued(const InvoiceRecord& invoice, const QDate& today, QString* error) {
  if (!On()) return true;  // a file without the tables works as before
  try {
    BoundQuery aux = database_.Aux();
    const std::optional<int64_t> known = aux.ScalarInt(
        "select count(*) as N from Issued where IDInvoice=:Invoice and InvoiceID=:Number",
        {{"Invoice", invoice.id}, {"Number", Std(invoice.number)}});
    // The key is the pair of invoice ID and number. The same pair marked again on a later day adds
    // no row, so the first day stays. A new number gets its own row and is spent too.
    if (known.value_or(0) > 0) return true;
    const int64_t next = aux.ScalarInt("select max(ID) as MID from Issued").value_or(0) + 1;
    aux.Exec("insert into Issued (ID, IDInvoice, InvoiceID, IssuedDate) values (:ID, :Invoice, :Number, :Day)",
             {{"ID", next}, {"Invoice", invoice.id}, {"Number", Std(invoice.number)}, {"Day", DateValue(today)}});
    database_.Commit();
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "The invoice could not be marked as issued", error);
  }
}

std::optional<int64_t> IssueStore::HighestIssuedNumber() {
  if (!On()) return std::nullopt;
  std::optional<int64_t> largest;
  for (const std::string& text : database_.Aux().TextColumn("select InvoiceID from Issued")) {
    // Numbers that ReadInvoiceNumber can't read are skipped. Stored 1001 and 1005 give 1005, and
    // an empty table gives no value.
    const std::optional<int64_t> number = ReadInvoiceNumber(text);
    if (number && (!largest || *number > *largest)) largest = number;
  }
  return largest;
}

bool IssueStore::MakeCreditNote(const InvoiceRecord& invoice, const std::vector<CreditLine>& lines, int64_t number,
                                const QString& type, const QDate& today, int64_t* credit_id, QString* error) {
  if (!On()) {
    *error = QStringLiteral("Credit notes are off: the database file has no table for them.");
    return false;
  }
  try {
    BoundQuery aux = database_.Aux();
    // The note is a whole Invoice row with an ID from the invoices' counter and the printed number
    // as decimal text. Its shipping is 0, so Credited counts only its lines.
    const int64_t id = database_.NextId(BusinessDatabase::Table::kInvoice);
    aux.Exec(
        "insert into Invoice (ID, InvoiceID, BillTo, ShipTo, BillAddress1, ShipAddress1, BillAddress2, "
        "ShipAddress2, BillAddress3, ShipAddress3, Phone, Fax, Email, InvoiceType, AllowTerms, InvoiceDate, "
        "OrderNumber, SalesPerson, AllowShipDate, InvoiceShipDate, ShippingValue, InvoiceMonString, IsOldField) "
        "values (:ID, :Number, :BillTo, :ShipTo, :Bill1, :Ship1, :Bill2, :Ship2, :Bill3, :Ship3, :Phone, :Fax, "
        ":Email, :Type, false, :Day, :Order, :Sales, false, :Day2, 0, :Month, true)",
        {{"ID", id},
         {"Number", std::to_string(number)},
         {"BillTo", Std(invoice.bill_to)},
         {"ShipTo", Std(invoice.ship_to)},
         {"Bill1", Std(invoice.bill_address[0])},
         {"Ship1", Std(invoice.ship_address[0])},
         {"Bill2", Std(invoice.bill_address[1])},
         {"Ship2", Std(invoice.ship_address[1])},
         {"Bill3", Std(invoice.bill_address[2])},
         {"Ship3", Std(invoice.ship_address[2])},
         {"Phone", Std(invoice.phone)},
         {"Fax", Std(invoice.fax)},
         {"Email", Std(invoice.email)},
         {"Type", Std(type)},
         {"Day", DateValue(today)},
         {"Order", Std(invoice.order_number)},
         {"Sales", Std(invoice.sales_person)},
         {"Day2", DateValue(today)},
         {"Month", Std(EnglishMonth(today))}});
    int64_t line_id = 0;
    for (const CreditLine& credit : lines) {
      // Line IDs run 1, 2, … in the order of `lines`. Only the quantity is negated while price and
      // taxes stay: crediting 1 Shackle at 10.00 stores quantity -1.
      aux.Exec(
          "insert into InvoiceGoods (ID, IDInvoice, Quantity, Description, Price, Tax1, Tax2, Vendor) "
          "values (:ID, :Invoice, :Quantity, :Description, :Price, :Tax1, :Tax2, :Vendor)",
          {{"ID", ++line_id},
           {"Invoice", id},
           {"Quantity", (-credit.quantity).ToDouble()},
           {"Description", Std(credit.line.description)},
           {"Price", AmountValue(credit.line.price)},
           {"Tax1", AmountValue(credit.line.tax1)},
           {"Tax2", AmountValue(credit.line.tax2)},
           {"Vendor", Std(credit.line.vendor)}});
    }
    const int64_t link = aux.ScalarInt("select max(ID) as MID from CreditNotes").value_or(0) + 1;
    aux.Exec("insert into CreditNotes (ID, IDInvoice, IDCredit) values (:ID, :Invoice, :Credit)",
             {{"ID", link}, {"Invoice", invoice.id}, {"Credit", id}});
    // One commit covers header, lines and link, so a failing insert leaves no partial note.
    // credit_id may be null.
    database_.Commit();
    if (credit_id) *credit_id = id;
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "The credit note could not be made", error);
  }
}

std::optional<InvoiceRecord> IssueStore::CorrectedBy(int64_t credit_id) {
  if (!On()) return std::nullopt;
  BoundQuery aux = database_.Aux();
  const std::optional<int64_t> invoice =
      aux.ScalarInt("select max(IDInvoice) as I from CreditNotes where IDCredit=:Credit", {{"Credit", credit_id}});
  if (!invoice) return std::nullopt;
  frim::TFrimQuery& rows = aux.OpenRows("select * from Invoice where ID=:ID", {{"ID", *invoice}});
  std::optional<InvoiceRecord> record;
  rows.First();
  if (!rows.Eof()) record = ReadInvoiceRecord(rows);
  rows.Close();
  return record;
}

Money IssueStore::Credited(int64_t invoice_id, TaxRules rules) {
  Money credited;
  if (!On()) return credited;
  BoundQuery aux = database_.Aux();
  for (int64_t credit : aux.IntColumn("select IDCredit from CreditNotes where IDInvoice=:Invoice",
                                      {{"Invoice", invoice_id}})) {
    frim::TFrimQuery& head = aux.OpenRows("select * from Invoice where ID=:ID", {{"ID", credit}});
    head.First();
    // A linked note whose Invoice row is gone adds nothing.
    if (head.Eof()) {
      head.Close();
      continue;
    }
    const InvoiceRecord note = ReadInvoiceRecord(head);
    head.Close();
    Money total = note.shipping.value_or(Money());
    frim::TFrimQuery& lines = aux.OpenRows("select * from InvoiceGoods where IDInvoice=:ID", {{"ID", credit}});
    for (lines.First(); !lines.Eof(); lines.Next()) {
      const LineRecord line = ReadLineRecord(lines);
      // Lines that LineAmountsOf can't price are left out of the total.
      if (const std::optional<LineAmounts> amounts =
              LineAmountsOf(line.price, line.quantity, line.tax1, line.tax2, rules)) {
        total += amounts->total;
      }
    }
    lines.Close();
    // Negated quantities make the note's total negative, so turning the sign credits a positive
    // amount: 1 Shackle at 10.00 totals -10.00 and adds 10.00.
    credited += -total;
  }
  return credited;
}

}  // namespace brellum

/*
 * Reads and changes the Payments table through the database's auxiliary bound query, with values
 * always passed as parameters. List turns the rows of one invoice into PaymentRecords in date then
 * ID order, and Paid sums their amounts. Add, Correct, Delete and DeleteOfInvoice each run their
 * statements and commit at once. On an engine exception they hand over to Fail, which rolls back
 * and fills the message. Add and Correct check the record with Complete before touching the table.
 */
#include "app/data/payment_store.h"

#include <exception>

#include "app/data/bound_query.h"
#include "app/data/business_database.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// A failed change is undone as a whole, so that nothing half-done reaches
// the file with a later commit.
bool Fail(BusinessDatabase& database, const std::exception& e, const char* what, QString* error) {
  // Rollback may throw as well; that is swallowed so the caller gets the first error's message.
  try {
    database.Rollback();
  } catch (const std::exception&) {
    // Nothing was committed either way.
  }
  *error = QString("The payment could not be %1: %2").arg(what, QString::fromUtf8(e.what()));
  return false;
}

// A payment is stored only with a day and an amount.
bool Complete(const PaymentRecord& payment, QString* error) {
  if (!payment.date.isValid()) {
    *error = QStringLiteral("A payment needs a date.");
    return false;
  }
  if (!payment.amount) {
    *error = QStringLiteral("A payment needs an amount.");
    return false;
  }
  return true;
}

}  // namespace

std::vector<PaymentRecord> PaymentStore::List(int64_t invoice_id) {
  BoundQuery aux = database_.Aux();
  frim::TFrimQuery& rows = aux.OpenRows(
      "select ID, IDInvoice, PaymentDate, Amount, Method, Note from Payments where IDInvoice=:Invoice "
      "order by PaymentDate, ID",
      {{"Invoice", invoice_id}});
  std::vector<PaymentRecord> payments;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    PaymentRecord p;
    const frim::TField& id = rows.FieldByName("ID");
    // A null ID reads as 0.
    p.id = id.IsNull() ? 0 : id.AsLargeInt();
    // Taken from the argument, which the where clause already matched.
    p.invoice_id = invoice_id;
    const frim::TField& date = rows.FieldByName("PaymentDate");
    if (!date.IsNull()) p.date = DateOfDay(date.AsFloat());
    const frim::TField& amount = rows.FieldByName("Amount");
    // An amount Money cannot hold comes back empty, as does a null one.
    if (!amount.IsNull()) p.amount = Money::FromDouble(amount.AsFloat());
    const frim::TField& method = rows.FieldByName("Method");
    if (!method.IsNull()) p.method = QString::fromStdString(method.AsString());
    const frim::TField& note = rows.FieldByName("Note");
    if (!note.IsNull()) p.note = QString::fromStdString(note.AsString());
    payments.push_back(std::move(p));
  }
  // Closed once read, so the aux query does not stay open.
  rows.Close();
  return payments;
}

Money PaymentStore::Paid(int64_t invoice_id) {
  Money paid;
  // An empty amount adds Money(), so it counts as zero.
  for (const PaymentRecord& p : List(invoice_id)) paid += p.amount.value_or(Money());
  return paid;
}

bool PaymentStore::Add(const PaymentRecord& payment, int64_t* id, QString* error) {
  if (!Complete(payment, error)) return false;
  try {
    BoundQuery aux = database_.Aux();
    // The largest ID in the whole table plus one: an empty table gives 1, and after IDs 2 and 3
    // are deleted with 1 left the next is 2.
    const int64_t next = aux.ScalarInt("select max(ID) as MID from Payments").value_or(0) + 1;
    aux.Exec(
        "insert into Payments (ID, IDInvoice, PaymentDate, Amount, Method, Note) "
        "values (:ID, :Invoice, :Day, :Amount, :Method, :Note)",
        {{"ID", next},
         {"Invoice", payment.invoice_id},
         {"Day", DateValue(payment.date)},
         {"Amount", AmountValue(payment.amount)},
         {"Method", payment.method.toStdString()},
         {"Note", payment.note.toStdString()}});
    // The ID read and the insert are committed together.
    database_.Commit();
    // The ID is handed back only when the caller asked for it.
    if (id) *id = next;
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "stored", error);
  }
}

bool PaymentStore::Correct(const PaymentRecord& payment, QString* error) {
  if (!Complete(payment, error)) return false;
  try {
    // Looks the row up by ID and leaves its invoice unchanged.
    database_.Aux().Exec(
        "update Payments set PaymentDate=:Day, Amount=:Amount, Method=:Method, Note=:Note where ID=:ID",
        {{"Day", DateValue(payment.date)},
         {"Amount", AmountValue(payment.amount)},
         {"Method", payment.method.toStdString()},
         {"Note", payment.note.toStdString()},
         {"ID", payment.id}});
    database_.Commit();
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "corrected", error);
  }
}

bool PaymentStore::Delete(int64_t id, QString* error) {
  try {
    database_.Aux().Exec("delete from Payments where ID=:ID", {{"ID", id}});
    database_.Commit();
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "deleted", error);
  }
}

bool PaymentStore::DeleteOfInvoice(int64_t invoice_id, QString* error) {
  try {
    // Removes every payment of that invoice at once; payments of other invoices stay.
    database_.Aux().Exec("delete from Payments where IDInvoice=:Invoice", {{"Invoice", invoice_id}});
    database_.Commit();
    return true;
  } catch (const std::exception& e) {
    return Fail(database_, e, "deleted", error);
  }
}

}  // namespace brellum

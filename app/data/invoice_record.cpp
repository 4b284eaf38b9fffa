/*
 * Turns the current row of a dataset into InvoiceRecord or LineRecord values by field name. One
 * small helper per kind of value maps NULL to an empty or default value, so a record never holds a
 * NULL.
 */
#include "app/data/invoice_record.h"

#include "app/data/bound_query.h"
#include "engine/dataset/dataset.h"

namespace brellum {
namespace {

QString Text(const frim::TDataSet& d, const char* name) {
  const frim::TField& f = d.FieldByName(name);
  return f.IsNull() ? QString() : QString::fromStdString(f.AsString());
}

// NULL gives empty; otherwise the result is whatever FromDouble gives, which may itself be empty.
std::optional<Money> Amount(const frim::TDataSet& d, const char* name) {
  const frim::TField& f = d.FieldByName(name);
  if (f.IsNull()) return std::nullopt;
  return Money::FromDouble(f.AsFloat());
}

// The date is stored as a day number in a float field and converted by DateOfDay; NULL gives an
// invalid QDate.
QDate Date(const frim::TDataSet& d, const char* name) {
  const frim::TField& f = d.FieldByName(name);
  if (f.IsNull()) return {};
  return DateOfDay(f.AsFloat());
}

// NULL reads as false.
bool Bool(const frim::TDataSet& d, const char* name) {
  const frim::TField& f = d.FieldByName(name);
  return !f.IsNull() && f.AsBoolean();
}

// NULL reads as 0.
int64_t Int(const frim::TDataSet& d, const char* name) {
  const frim::TField& f = d.FieldByName(name);
  return f.IsNull() ? 0 : f.AsLargeInt();
}

}  // namespace

InvoiceRecord ReadInvoiceRecord(const frim::TDataSet& d) {
  InvoiceRecord r;
  r.id = Int(d, "ID");
  r.number = Text(d, "InvoiceID");
  r.bill_to = Text(d, "BillTo");
  // The three numbered address fields fill indices 0 to 2.
  r.bill_address[0] = Text(d, "BillAddress1");
  r.bill_address[1] = Text(d, "BillAddress2");
  r.bill_address[2] = Text(d, "BillAddress3");
  r.ship_to = Text(d, "ShipTo");
  r.ship_address[0] = Text(d, "ShipAddress1");
  r.ship_address[1] = Text(d, "ShipAddress2");
  r.ship_address[2] = Text(d, "ShipAddress3");
  r.phone = Text(d, "Phone");
  r.fax = Text(d, "Fax");
  r.email = Text(d, "Email");
  r.type = Text(d, "InvoiceType");
  r.allow_terms = Bool(d, "AllowTerms");
  r.term_type = Text(d, "TermType");
  r.term_net_or_paid = Text(d, "TermNetOrPaid");
  r.date = Date(d, "InvoiceDate");
  r.order_number = Text(d, "OrderNumber");
  r.sales_person = Text(d, "SalesPerson");
  r.shipped_by = Text(d, "ShippedBy");
  r.allow_ship_date = Bool(d, "AllowShipDate");
  r.ship_date = Date(d, "InvoiceShipDate");
  r.shipping = Amount(d, "ShippingValue");
  r.tracking_no = Text(d, "TrackingNo");
  r.notes = Text(d, "Notes");
  return r;
}

LineRecord ReadLineRecord(const frim::TDataSet& d) {
  LineRecord r;
  r.id = Int(d, "ID");
  r.description = Text(d, "Description");
  r.quantity = Amount(d, "Quantity");
  r.price = Amount(d, "Price");
  r.tax1 = Amount(d, "Tax1");
  r.tax2 = Amount(d, "Tax2");
  r.vendor = Text(d, "Vendor");
  return r;
}

}  // namespace brellum

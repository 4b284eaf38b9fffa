/*
 * Defines the column layout of the four business tables and the three extension tables, each built
 * once as a function-local static so every caller shares one reference. Field order matters: every
 * table puts ID at index 0. The CSV code reads Customers and Goods by position, with the name
 * field (BillTo or Description) at index 1. BusinessTables and ExtensionTables gather the getters
 * into ordered lists, and FieldSize looks up a field's declared size by name.
 */
#include "app/data/business_schema.h"

#include <strings.h>

namespace brellum {

// The CSV import reads this layout by position: it keys duplicates on indices 1, 3 and 5 (BillTo,
// BillAddress1, BillAddress2) and binds indices 0 to 12 in its insert. Reordering or inserting
// fields here shifts those reads.
const TableSpec& CustomersTable() {
  // A static local is initialised on the first call, and C++ makes that initialisation
  // thread-safe, so the spec exists once for the program's life.
  static const TableSpec table{
      "Customers",
      {{"ID", FieldKind::kLargeint},
       {"BillTo", FieldKind::kString, 250},
       {"ShipTo", FieldKind::kString, 250},
       {"BillAddress1", FieldKind::kString, 250},
       {"ShipAddress1", FieldKind::kString, 250},
       {"BillAddress2", FieldKind::kString, 250},
       {"ShipAddress2", FieldKind::kString, 250},
       {"BillAddress3", FieldKind::kString, 250},
       {"ShipAddress3", FieldKind::kString, 250},
       {"Phone", FieldKind::kString, 50},
       {"Fax", FieldKind::kString, 50},
       {"Email", FieldKind::kString, 250},
       {"Notes", FieldKind::kBlob}}};
  return table;
}

// The CSV import reads Price at index 2 and treats every other float field (Tax1, Tax2) as a 0–100
// rate. It binds DateAdded from the last slot, index 7.
const TableSpec& GoodsTable() {
  static const TableSpec table{"Goods",
                               {{"ID", FieldKind::kLargeint},
                                {"Description", FieldKind::kString, 250},
                                {"Price", FieldKind::kFloat},
                                {"Tax1", FieldKind::kFloat},
                                {"Tax2", FieldKind::kFloat},
                                {"Vendor", FieldKind::kString, 250},
                                {"Notes", FieldKind::kBlob},
                                {"DateAdded", FieldKind::kDate}}};
  return table;
}

// Fields given no size, such as booleans, dates and the blob, keep the default size of 0.
const TableSpec& InvoiceTable() {
  static const TableSpec table{"Invoice",
                               {{"ID", FieldKind::kLargeint},
                                {"InvoiceID", FieldKind::kString, 25},
                                {"BillTo", FieldKind::kString, 250},
                                {"ShipTo", FieldKind::kString, 250},
                                {"BillAddress1", FieldKind::kString, 250},
                                {"ShipAddress1", FieldKind::kString, 250},
                                {"BillAddress2", FieldKind::kString, 250},
                                {"ShipAddress2", FieldKind::kString, 250},
                                {"BillAddress3", FieldKind::kString, 250},
                                {"ShipAddress3", FieldKind::kString, 250},
                                {"Phone", FieldKind::kString, 50},
                                {"Fax", FieldKind::kString, 50},
                                {"Email", FieldKind::kString, 250},
                                {"InvoiceType", FieldKind::kString, 25},
                                {"AllowTerms", FieldKind::kBoolean},
                                {"TermType", FieldKind::kString, 25},
                                {"TermNetOrPaid", FieldKind::kString, 50},
                                {"InvoiceDate", FieldKind::kDate},
                                {"OrderNumber", FieldKind::kString, 50},
                                {"SalesPerson", FieldKind::kString, 250},
                                {"ShippedBy", FieldKind::kString, 100},
                                {"AllowShipDate", FieldKind::kBoolean},
                                {"InvoiceShipDate", FieldKind::kDate},
                                {"ShippingValue", FieldKind::kFloat},
                                {"TrackingNo", FieldKind::kString, 100},
                                {"Notes", FieldKind::kBlob},
                                {"InvoiceMonString", FieldKind::kString, 5},
                                {"IsOldField", FieldKind::kBoolean}}};
  return table;
}

// A line holds no Goods ID. The item's description, price, taxes and vendor are stored in the line
// itself.
const TableSpec& InvoiceGoodsTable() {
  static const TableSpec table{"InvoiceGoods",
                               {{"ID", FieldKind::kLargeint},
                                {"IDInvoice", FieldKind::kLargeint},
                                {"Quantity", FieldKind::kFloat},
                                {"Description", FieldKind::kString, 250},
                                {"Price", FieldKind::kFloat},
                                {"Tax1", FieldKind::kFloat},
                                {"Tax2", FieldKind::kFloat},
                                {"Vendor", FieldKind::kString, 250}}};
  return table;
}

// Calling the getters inside the initialiser forces their statics to exist first, so these
// pointers stay valid for as long as the program runs.
const std::vector<const TableSpec*>& BusinessTables() {
  static const std::vector<const TableSpec*> tables = {&CustomersTable(), &GoodsTable(), &InvoiceTable(),
                                                       &InvoiceGoodsTable()};
  return tables;
}

const TableSpec& PaymentsTable() {
  static const TableSpec table{"Payments",
                               {{"ID", FieldKind::kLargeint},
                                {"IDInvoice", FieldKind::kLargeint},
                                {"PaymentDate", FieldKind::kDate},
                                {"Amount", FieldKind::kFloat},
                                {"Method", FieldKind::kString, 50},
                                {"Note", FieldKind::kString, 250}}};
  return table;
}

const TableSpec& IssuedTable() {
  static const TableSpec table{"Issued",
                               {{"ID", FieldKind::kLargeint},
                                {"IDInvoice", FieldKind::kLargeint},
                                {"InvoiceID", FieldKind::kString, 25},
                                {"IssuedDate", FieldKind::kDate}}};
  return table;
}

const TableSpec& CreditNotesTable() {
  static const TableSpec table{"CreditNotes",
                               {{"ID", FieldKind::kLargeint},
                                {"IDInvoice", FieldKind::kLargeint},
                                {"IDCredit", FieldKind::kLargeint}}};
  return table;
}

// Built the same way as BusinessTables, listing Payments, Issued and CreditNotes in that order.
const std::vector<const TableSpec*>& ExtensionTables() {
  static const std::vector<const TableSpec*> tables = {&PaymentsTable(), &IssuedTable(), &CreditNotesTable()};
  return tables;
}

// Does a linear, case-insensitive scan using POSIX strcasecmp, and the first match wins. For
// example, FieldSize(InvoiceTable(), "invoiceid") gives 25. "Notes" gives 0 because a blob has no
// size, and a misspelt name also gives 0, so callers cannot tell those two cases apart.
int FieldSize(const TableSpec& table, const std::string& field) {
  for (const FieldSpec& spec : table.fields) {
    if (strcasecmp(spec.name, field.c_str()) == 0) return spec.size;
  }
  return 0;
}

}  // namespace brellum

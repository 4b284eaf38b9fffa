#pragma once

#include <string>
#include <vector>

namespace brellum {

// The four business tables as the program creates them: fields in this
// order, no field required, no index. Sizes of strings are in characters.
enum class FieldKind { kLargeint, kString, kFloat, kBoolean, kDate, kBlob };

struct FieldSpec {
  const char* name;
  FieldKind kind;
  int size = 0;
};

struct TableSpec {
  const char* name;
  std::vector<FieldSpec> fields;
};

const TableSpec& CustomersTable();
const TableSpec& GoodsTable();
const TableSpec& InvoiceTable();
const TableSpec& InvoiceGoodsTable();
// Customers, Goods, Invoice, InvoiceGoods: the order they are created in.
const std::vector<const TableSpec*>& BusinessTables();

// Tables beside the four business tables: created when missing at start,
// never needed for the four to work. Payments: one record per payment
// received for an invoice (IDInvoice is the invoice's ID).
const TableSpec& PaymentsTable();
// Issued: one record per printed number an invoice went out under, with the
// day (IDInvoice 0 once the invoice is gone: the number stays spent).
const TableSpec& IssuedTable();
// CreditNotes: the credit note IDCredit corrects the invoice IDInvoice.
const TableSpec& CreditNotesTable();
const std::vector<const TableSpec*>& ExtensionTables();

// The size of a field of a table (0 for one without a size or unknown).
int FieldSize(const TableSpec& table, const std::string& field);

}  // namespace brellum

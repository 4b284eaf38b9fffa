#include "app/data/business_database.h"

#include <algorithm>
#include <exception>
#include <set>

#include <QDir>
#include <QFileInfo>

#include "app/data/business_schema.h"
#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/access/frim_table.h"
#include "engine/platform/exception.h"

namespace brellum {
namespace {

frim::TFieldType EngineType(FieldKind kind) {
  switch (kind) {
    case FieldKind::kLargeint: return frim::ftLargeint;
    case FieldKind::kString: return frim::ftString;
    case FieldKind::kFloat: return frim::ftFloat;
    case FieldKind::kBoolean: return frim::ftBoolean;
    case FieldKind::kDate: return frim::ftDate;
    case FieldKind::kBlob: return frim::ftBlob;
  }
  return frim::ftUnknown;
}

// The engine's message, with its cause where it gives one.
QString ErrorText(const std::exception& error) {
  QString text = QString::fromUtf8(error.what());
  if (const auto* frim_error = dynamic_cast<const frim::Exception*>(&error)) {
    if (!frim_error->Detail().empty()) text += " (" + QString::fromStdString(frim_error->Detail()) + ")";
  }
  return text;
}

std::unique_ptr<frim::TFrimQuery> MakeQuery(const char* name) {
  auto query = std::make_unique<frim::TFrimQuery>();
  query->SetName(name);
  query->SetDatabaseName(BusinessDatabase::kDatabaseName);
  query->SetRequestLive(true);
  return query;
}

}  // namespace

BusinessDatabase::BusinessDatabase() = default;

BusinessDatabase::~BusinessDatabase() {
  // Queries go before the database they use.
  aux_.reset();
  invoice_goods_.reset();
  invoice_.reset();
  goods_.reset();
  customers_.reset();
  database_.reset();
}

bool BusinessDatabase::Open(const QString& data_dir, QString* error) {
  path_ = QDir(data_dir).filePath(kFileName);
  try {
    if (!QFileInfo::exists(path_)) CreateFile();
    database_ = std::make_unique<frim::TFrimDatabase>();
    database_->SetName(kDatabaseName);
    database_->SetDatabaseName(kDatabaseName);
    database_->SetDatabaseFileName(path_.toStdString());
    database_->SetDatabaseFileMode(frim::dfmLarge);
    database_->Open();
    if (const QString problem = SchemaProblem(); !problem.isEmpty()) {
      database_.reset();
      *error = QString("The database file \"%1\" cannot be used: %2").arg(path_, problem);
      return false;
    }
  } catch (const std::exception& e) {
    database_.reset();
    *error = QString("The database file \"%1\" cannot be opened: %2").arg(path_, ErrorText(e));
    return false;
  }
  IndexLinesByInvoice();
  AddMissingTables();
  customers_ = MakeQuery("qryCustomers");
  goods_ = MakeQuery("qryGoods");
  invoice_ = MakeQuery("qryInvoice");
  invoice_goods_ = MakeQuery("qryInvoiceGoods");
  aux_ = MakeQuery("qryAux");
  try {
    CleanUp();
  } catch (const std::exception& e) {
    *error = QString("The database file \"%1\" could not be cleaned up at start: %2").arg(path_, ErrorText(e));
    return false;
  }
  open_ = true;
  return true;
}

void BusinessDatabase::CreateFile() {
  // A component of its own, so the main one only ever sees a finished file.
  frim::TFrimDatabase creator;
  creator.SetName("InternCreateInvoice");
  creator.SetDatabaseName("InternCreateInvoice");
  creator.SetDatabaseFileName(path_.toStdString());
  creator.SetDatabaseFileMode(frim::dfmLarge);
  creator.CreateDatabase();
  {
    frim::TFrimTable table;
    table.SetDatabaseName("InternCreateInvoice");
    for (const TableSpec* spec : BusinessTables()) {
      table.SetTableName(spec->name);
      table.FieldDefs().Clear();
      for (const FieldSpec& field : spec->fields) {
        table.FieldDefs().Add(field.name, EngineType(field.kind), field.size, false);
      }
      table.CreateTable();
    }
  }
  creator.Commit();
  creator.Close();
}

QString BusinessDatabase::SchemaProblem() {
  for (const TableSpec* spec : BusinessTables()) {
    if (QString problem = TableProblem(*spec); !problem.isEmpty()) return problem;
  }
  return {};
}

QString BusinessDatabase::TableProblem(const TableSpec& spec) {
  frim::TFrimTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(spec.name);
  table.SetReadOnly(true);
  if (!table.Exists()) return QString("the table %1 is missing.").arg(spec.name);
  table.Open();
  const frim::TFieldDefs& defs = table.FieldDefs();
  for (const FieldSpec& field : spec.fields) {
    const int index = defs.IndexOf(field.name);
    if (index < 0) return QString("the table %1 has no field %2.").arg(spec.name, field.name);
    const frim::TFieldDef& def = defs[index];
    if (def.DataType() != EngineType(field.kind) || (field.size > 0 && def.Size() < field.size)) {
      return QString("the field %1 of the table %2 has another type or size.").arg(field.name, spec.name);
    }
  }
  return {};
}

void BusinessDatabase::AddMissingTables() {
  payments_on_ = false;
  issues_on_ = false;
  payments_note_.clear();
  try {
    bool created = false;
    for (const TableSpec* spec : ExtensionTables()) {
      frim::TFrimTable table;
      table.SetDatabaseName(kDatabaseName);
      table.SetTableName(spec->name);
      if (table.Exists()) continue;
      for (const FieldSpec& field : spec->fields) {
        table.FieldDefs().Add(field.name, EngineType(field.kind), field.size, false);
      }
      table.CreateTable();
      // Every extension table belongs to an invoice: found by its ID.
      table.Open();
      table.AddIndex("ByInvoice", "IDInvoice");
      table.Close();
      created = true;
    }
    if (created) database_->Commit();
  } catch (const std::exception& e) {
    try {
      database_->Rollback();
    } catch (const std::exception&) {
      // Nothing was made durable either way.
    }
    payments_note_ = QString("Payments are off: the database file could not take the new table (%1).").arg(ErrorText(e));
    return;
  }
  try {
    issues_on_ = TableProblem(IssuedTable()).isEmpty() && TableProblem(CreditNotesTable()).isEmpty();
  } catch (const std::exception&) {
    issues_on_ = false;
  }
  try {
    if (const QString problem = TableProblem(PaymentsTable()); !problem.isEmpty()) {
      payments_note_ = QString("Payments are off: %1").arg(problem);
      return;
    }
  } catch (const std::exception& e) {
    payments_note_ = QString("Payments are off: %1").arg(ErrorText(e));
    return;
  }
  payments_on_ = true;
}

void BusinessDatabase::IndexLinesByInvoice() {
  // The lines of one invoice are found through this index instead of a scan
  // of every line; a file that cannot take it works on, only slower.
  try {
    frim::TFrimTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName("InvoiceGoods");
    table.Open();
    const frim::TIndexDefs& defs = table.IndexDefs();
    for (int i = 0; i < defs.Count(); ++i) {
      if (QString::fromStdString(defs[i].Fields()).compare("IDInvoice", Qt::CaseInsensitive) == 0) return;
    }
    table.AddIndex("ByInvoice", "IDInvoice");
    table.Close();
    database_->Commit();
  } catch (const std::exception&) {
    // Read-only or busy: the lists still work.
  }
}

void BusinessDatabase::CleanUp() {
  BoundQuery aux = Aux();
  frim::TFrimCommitBatch batch(*database_);
  // Records that never got a name or a description.
  aux.Exec("delete from customers where BillTo is NULL or BillTo=''");
  aux.Exec("delete from goods where Description is NULL or Description=''");
  // Only invoices not marked yet: a start must not rewrite every invoice.
  aux.Exec("update invoice set IsOldField=true where IsOldField is NULL or IsOldField=false");
  // The lines of nameless invoices go with them, one invoice at a time.
  for (int64_t id : aux.IntColumn("select ID from invoice where BillTo is NULL or BillTo=''")) {
    aux.Exec("delete from invoicegoods where IDInvoice=:ID", {{"ID", id}});
  }
  aux.Exec("delete from invoice where BillTo is NULL or BillTo=''");
  aux.Exec("delete from invoicegoods where Description is NULL or Description=''");
  // Lines whose invoice is gone would be adopted by the next invoice that
  // gets the same ID.
  aux.Exec("delete from invoicegoods where IDInvoice is NULL");
  std::vector<int64_t> invoices = aux.IntColumn("select ID from invoice");
  std::sort(invoices.begin(), invoices.end());
  for (int64_t id : aux.IntColumn("select distinct IDInvoice from invoicegoods")) {
    if (!std::binary_search(invoices.begin(), invoices.end(), id)) {
      aux.Exec("delete from invoicegoods where IDInvoice=:ID", {{"ID", id}});
    }
  }
  // Payments of invoices that are gone, for the same reason.
  if (payments_on_) {
    for (int64_t id : aux.IntColumn("select distinct IDInvoice from Payments")) {
      if (!std::binary_search(invoices.begin(), invoices.end(), id)) {
        aux.Exec("delete from Payments where IDInvoice=:ID", {{"ID", id}});
      }
    }
  }
  // An issued number stays spent when its invoice is gone, but no longer
  // belongs to the invoice that may get the same ID; a credit note's link
  // goes with either end.
  if (issues_on_) {
    for (int64_t id : aux.IntColumn("select distinct IDInvoice from Issued where IDInvoice<>0")) {
      if (!std::binary_search(invoices.begin(), invoices.end(), id)) {
        aux.Exec("update Issued set IDInvoice=0 where IDInvoice=:ID", {{"ID", id}});
      }
    }
    for (int64_t id : aux.IntColumn("select distinct IDInvoice from CreditNotes")) {
      if (!std::binary_search(invoices.begin(), invoices.end(), id)) {
        aux.Exec("delete from CreditNotes where IDInvoice=:ID", {{"ID", id}});
      }
    }
    for (int64_t id : aux.IntColumn("select distinct IDCredit from CreditNotes")) {
      if (!std::binary_search(invoices.begin(), invoices.end(), id)) {
        aux.Exec("delete from CreditNotes where IDCredit=:ID", {{"ID", id}});
      }
    }
  }
  batch.Commit();
}

void BusinessDatabase::Commit() {
  if (database_) database_->Commit();
}

void BusinessDatabase::Rollback() {
  if (database_) database_->Rollback();
}

void BusinessDatabase::InOneCommit(const std::function<void()>& work) {
  try {
    // Without the batch every statement would commit on its own.
    frim::TFrimCommitBatch batch(*database_);
    work();
    batch.Commit();
  } catch (...) {
    try {
      database_->Rollback();
    } catch (const std::exception&) {
      // The failure of the work is the one to report.
    }
    throw;
  }
}

int64_t BusinessDatabase::NextId(Table table) {
  BoundQuery aux = Aux();
  std::optional<int64_t> max;
  switch (table) {
    case Table::kCustomers: max = aux.ScalarInt("select max(ID) as MID from Customers"); break;
    case Table::kGoods: max = aux.ScalarInt("select max(ID) as MID from Goods"); break;
    case Table::kInvoice: max = aux.ScalarInt("select max(ID) as MID from Invoice"); break;
    case Table::kInvoiceGoods: max = aux.ScalarInt("select max(ID) as MID from InvoiceGoods"); break;
  }
  return max.value_or(0) + 1;
}

int64_t BusinessDatabase::NextLineId(int64_t invoice_id) {
  return Aux().ScalarInt("select max(ID) as MID from InvoiceGoods where IDInvoice=:ID", {{"ID", invoice_id}})
             .value_or(0) +
         1;
}

}  // namespace brellum

/*
 * Opens the business database file under a component name of its own and reads invoices and lines
 * through one query. Open must succeed before any read, because every read dereferences query_.
 * Open also records whether the Payments and CreditNotes tables exist, and Facts passes that to
 * each InvoiceFactsReader it makes.
 */
#include "app/data/invoice_reader.h"

#include <exception>

#include <QDir>
#include <QFileInfo>

#include "app/data/bound_query.h"
#include "app/data/business_database.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// Its own name, so a reader never shares the program's component.
constexpr char kReaderDatabase[] = "BrellumReader";

// Walks the open statement from first row to end, converts each row with `read`, then closes the
// statement.
template <typename Record, typename Read>
std::vector<Record> ReadAll(frim::TFrimQuery& query, Read read) {
  std::vector<Record> records;
  for (query.First(); !query.Eof(); query.Next()) records.push_back(read(query));
  query.Close();
  return records;
}

}  // namespace

InvoiceReader::InvoiceReader() = default;

InvoiceReader::~InvoiceReader() {
  // The query is released before the database it names.
  query_.reset();
  database_.reset();
}

bool InvoiceReader::Open(const QString& data_dir, QString* error) {
  const QString path = QDir(data_dir).filePath(BusinessDatabase::kFileName);
  // Connecting would make a missing file.
  if (!QFileInfo(path).isFile()) {
    *error = QString("The database file \"%1\" does not exist.").arg(path);
    return false;
  }
  // On any std::exception both objects are dropped, which leaves the reader unopened, and the
  // message carries the engine's text.
  try {
    database_ = std::make_unique<frim::TFrimDatabase>();
    database_->SetName(kReaderDatabase);
    database_->SetDatabaseName(kReaderDatabase);
    database_->SetDatabaseFileName(path.toStdString());
    // Not flagged read-only: the engine keeps the results of a SELECT in
    // temporary tables of the database, which a read-only one refuses. The
    // reader runs SELECT statements only.
    database_->Open();
    query_ = std::make_unique<frim::TFrimQuery>();
    query_->SetDatabaseName(kReaderDatabase);
    // A first read proves the tables are there.
    BoundQuery(*query_).ScalarInt("select count(*) from Invoice");
    BoundQuery(*query_).ScalarInt("select count(*) from InvoiceGoods");
    frim::TFrimTable payments;
    payments.SetDatabaseName(kReaderDatabase);
    payments.SetTableName("Payments");
    // A missing Payments table leaves payments_on_ false, so fact reads count nothing as paid.
    payments_on_ = payments.Exists();
    frim::TFrimTable credit_notes;
    credit_notes.SetDatabaseName(kReaderDatabase);
    credit_notes.SetTableName("CreditNotes");
    credits_on_ = credit_notes.Exists();
  } catch (const std::exception& e) {
    query_.reset();
    database_.reset();
    *error = QString("The database file \"%1\" cannot be read: %2").arg(path, QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

std::vector<InvoiceRecord> InvoiceReader::InvoicesNumbered(const QString& number) {
  // The number is bound as a parameter and compared as text, so "0042" and "42" are different
  // numbers.
  frim::TFrimQuery& q = BoundQuery(*query_).OpenRows("select * from Invoice where InvoiceID=:number order by ID",
                                                     {{"number", number.toStdString()}});
  return ReadAll<InvoiceRecord>(q, [](const frim::TFrimQuery& row) { return ReadInvoiceRecord(row); });
}

std::vector<InvoiceRecord> InvoiceReader::AllInvoices() {
  frim::TFrimQuery& q = BoundQuery(*query_).OpenRows("select * from Invoice order by ID");
  return ReadAll<InvoiceRecord>(q, [](const frim::TFrimQuery& row) { return ReadInvoiceRecord(row); });
}

// Each reader made here works over this reader's own query_.
InvoiceFactsReader InvoiceReader::Facts() { return InvoiceFactsReader(BoundQuery(*query_), payments_on_, credits_on_); }

std::vector<LineRecord> InvoiceReader::Lines(int64_t invoice_id) {
  frim::TFrimQuery& q = BoundQuery(*query_).OpenRows(
      "select * from InvoiceGoods where IDInvoice=:ID order by ID", {{"ID", invoice_id}});
  return ReadAll<LineRecord>(q, [](const frim::TFrimQuery& row) { return ReadLineRecord(row); });
}

}  // namespace brellum

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "app/data/bound_query.h"
#include "app/data/invoice_facts.h"

namespace frim {
class TFrimDatabase;
class TFrimQuery;
}  // namespace frim

namespace brellum {

struct TableSpec;

// The business database: the file "Brellum.edb" in the data folder, reached
// as the database "VaririRozuver", with the five queries of the main window
// (qryCustomers, qryGoods, qryInvoice, qryInvoiceGoods for the lists, qryAux
// for every other statement).
//
// Open() creates a missing file with its four tables (large mode), checks an
// existing one for every table and field before anything touches it, and
// runs the start-up clean-up. A file it refuses is left exactly as it was.
class BusinessDatabase {
 public:
  static constexpr char kFileName[] = "Brellum.edb";
  static constexpr char kDatabaseName[] = "VaririRozuver";

  enum class Table { kCustomers, kGoods, kInvoice, kInvoiceGoods };

  BusinessDatabase();
  ~BusinessDatabase();
  BusinessDatabase(const BusinessDatabase&) = delete;
  BusinessDatabase& operator=(const BusinessDatabase&) = delete;

  // False with a message for the user (naming the file and the fault) when
  // the database cannot be used; the program then goes on without it.
  bool Open(const QString& data_dir, QString* error);
  bool IsOpen() const { return open_; }
  QString FilePath() const { return path_; }

  // Whether the Payments table is there and usable. When the file could not
  // take it, the program works as before without payments, and
  // PaymentsNote() says why in words for the status panel.
  bool PaymentsOn() const { return payments_on_; }
  QString PaymentsNote() const { return payments_note_; }
  // Whether the Issued and CreditNotes tables are there and usable; without
  // them invoices are never locked and credit notes cannot be made.
  bool IssuesOn() const { return issues_on_; }

  // Makes everything posted so far durable.
  void Commit();
  // Drops everything posted since the last commit.
  void Rollback();
  // Runs `work` as one commit: all it changed becomes durable when it
  // returns; when it throws, none of it stays and the exception passes on.
  void InOneCommit(const std::function<void()>& work);

  // max(ID) + 1 of a table; 1 for an empty one.
  int64_t NextId(Table table);
  // max(ID) + 1 over the lines of one invoice; 1 for its first line.
  int64_t NextLineId(int64_t invoice_id);

  frim::TFrimQuery& Customers() { return *customers_; }
  frim::TFrimQuery& Goods() { return *goods_; }
  frim::TFrimQuery& Invoice() { return *invoice_; }
  frim::TFrimQuery& InvoiceGoods() { return *invoice_goods_; }
  BoundQuery Aux() { return BoundQuery(*aux_); }
  // Reads invoices with what their payment state needs, through qryAux and
  // with the extension tables this file has.
  InvoiceFactsReader Facts() { return InvoiceFactsReader(Aux(), PaymentsOn(), IssuesOn()); }

  // The start-up clean-up; run by Open, public for tests.
  void CleanUp();

 private:
  void CreateFile();
  void IndexLinesByInvoice();
  // Empty when every table and field is there, else what is wrong.
  QString SchemaProblem();
  // Empty when the table exists with every field, else what is wrong.
  QString TableProblem(const TableSpec& spec);
  // Creates the missing extension tables in one commit; records whether
  // payments can be used.
  void AddMissingTables();

  QString path_;
  bool open_ = false;
  bool payments_on_ = false;
  bool issues_on_ = false;
  QString payments_note_;
  std::unique_ptr<frim::TFrimDatabase> database_;
  std::unique_ptr<frim::TFrimQuery> customers_;
  std::unique_ptr<frim::TFrimQuery> goods_;
  std::unique_ptr<frim::TFrimQuery> invoice_;
  std::unique_ptr<frim::TFrimQuery> invoice_goods_;
  std::unique_ptr<frim::TFrimQuery> aux_;
};

}  // namespace brellum

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "app/data/bound_query.h"

namespace frim {
class TFrimDatabase;
class TFrimQuery;
}  // namespace frim

namespace brellum {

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

  // Makes everything posted so far durable.
  void Commit();

  // max(ID) + 1 of a table; 1 for an empty one.
  int64_t NextId(Table table);
  // max(ID) + 1 over the lines of one invoice; 1 for its first line.
  int64_t NextLineId(int64_t invoice_id);

  frim::TFrimQuery& Customers() { return *customers_; }
  frim::TFrimQuery& Goods() { return *goods_; }
  frim::TFrimQuery& Invoice() { return *invoice_; }
  frim::TFrimQuery& InvoiceGoods() { return *invoice_goods_; }
  BoundQuery Aux() { return BoundQuery(*aux_); }

  // The start-up clean-up; run by Open, public for tests.
  void CleanUp();

 private:
  void CreateFile();
  void IndexLinesByInvoice();
  // Empty when every table and field is there, else what is wrong.
  QString SchemaProblem();

  QString path_;
  bool open_ = false;
  std::unique_ptr<frim::TFrimDatabase> database_;
  std::unique_ptr<frim::TFrimQuery> customers_;
  std::unique_ptr<frim::TFrimQuery> goods_;
  std::unique_ptr<frim::TFrimQuery> invoice_;
  std::unique_ptr<frim::TFrimQuery> invoice_goods_;
  std::unique_ptr<frim::TFrimQuery> aux_;
};

}  // namespace brellum

#include "app/data/business_database.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_schema.h"
#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/access/frim_table.h"
#include "engine/storage/pfs_manager.h"

using brellum::BoundQuery;
using brellum::BusinessDatabase;

namespace {

// Every record of a table as text, in record order: what a start may change.
QStringList Dump(const QString& path, const char* table_name) {
  frim::TFrimTable table;
  table.SetDatabaseFileName(path.toStdString());
  table.SetTableName(table_name);
  table.SetReadOnly(true);
  table.Open();
  QStringList rows;
  for (table.First(); !table.Eof(); table.Next()) {
    QStringList fields;
    for (int i = 0; i < table.FieldCount(); ++i) {
      const frim::TField& f = table.Fields()[i];
      fields.append(f.IsNull() ? "NULL" : QString::fromStdString(f.AsString()));
    }
    rows.append(fields.join('|'));
  }
  table.Close();
  return rows;
}

QByteArray FileDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class BusinessDatabaseTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }
  void cleanup() {
    frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
    dir_.reset();
  }

  void firstStartCreatesTheFourTables();
  void cleanUpRemovesNamelessRecordsAndOrphanedLines();
  void nextIds();
  void refusedFiles_data();
  void refusedFiles();

 private:
  QString Path() const { return dir_->filePath("Brellum.edb"); }
  std::unique_ptr<QTemporaryDir> dir_;
};

void BusinessDatabaseTest::firstStartCreatesTheFourTables() {
  {
    BusinessDatabase db;
    QString error;
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
    QVERIFY(QFile::exists(Path()));
  }
  frim::TFrimDatabase database;
  database.SetDatabaseFileName(Path().toStdString());
  database.SetDatabaseName("check");
  QCOMPARE(database.DatabaseFileMode(), frim::dfmNormal);  // the component's default, not the file's
  for (const brellum::TableSpec* spec : brellum::BusinessTables()) {
    frim::TFrimTable table;
    table.SetDatabaseName("check");
    table.SetTableName(spec->name);
    table.Open();
    QCOMPARE(table.RecordCount(), 0);
    const frim::TFieldDefs& defs = table.FieldDefs();
    QCOMPARE(defs.Count(), int(spec->fields.size()));
    for (int i = 0; i < defs.Count(); ++i) {
      const brellum::FieldSpec& field = spec->fields[size_t(i)];
      QCOMPARE(QString::fromStdString(defs[i].Name()), QString(field.name));
      QCOMPARE(defs[i].Size(), field.size);
      QVERIFY(!defs[i].Required());
    }
    // Spot checks of the types against the engine's own numbering.
    if (QString(spec->name) == "Goods") {
      QCOMPARE(defs[0].DataType(), frim::ftLargeint);
      QCOMPARE(defs[1].DataType(), frim::ftString);
      QCOMPARE(defs[2].DataType(), frim::ftFloat);
      QCOMPARE(defs[6].DataType(), frim::ftBlob);
      QCOMPARE(defs[7].DataType(), frim::ftDate);
    }
    if (QString(spec->name) == "Invoice") QCOMPARE(defs[27].DataType(), frim::ftBoolean);
    // The hidden record-ID index; the lines also one by invoice, so that an
    // invoice's lines are found without reading all of them.
    const bool lines = QString(spec->name) == "InvoiceGoods";
    QCOMPARE(table.IndexDefs().Count(), lines ? 2 : 1);
    QVERIFY(table.IndexDefs()[0].Name().starts_with('@'));
    if (lines) QCOMPARE(QString::fromStdString(table.IndexDefs()[1].Fields()), QString("IDInvoice"));
  }
}

void BusinessDatabaseTest::cleanUpRemovesNamelessRecordsAndOrphanedLines() {
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    BoundQuery aux = db.Aux();
    for (auto [id, name] : std::vector<std::pair<int64_t, const char*>>{{1, "Acme"}, {2, ""}, {3, "Bolt"}}) {
      aux.Exec("insert into Customers (ID, BillTo) values (:ID, :Name)", {{"ID", id}, {"Name", std::string(name)}});
    }
    aux.Exec("insert into Customers (ID) values (4)");  // NULL name
    aux.Exec("insert into Goods (ID, Description) values (1, 'Nail')");
    aux.Exec("insert into Goods (ID, Description) values (2, '')");
    aux.Exec("insert into Goods (ID) values (3)");
    // Invoice 1 is named (not yet marked old), 2 is nameless, 3 is marked already.
    aux.Exec("insert into Invoice (ID, BillTo) values (1, 'Acme')");
    aux.Exec("insert into Invoice (ID, BillTo, IsOldField) values (2, '', false)");
    aux.Exec("insert into Invoice (ID, BillTo, IsOldField) values (3, 'Bolt', true)");
    // Lines: two of invoice 1 (one without description), one of the nameless
    // invoice, one of a deleted invoice 7, one without invoice.
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 1, 'Nail')");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (2, 1, '')");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 2, 'Lost')");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 7, 'Orphan')");
    aux.Exec("insert into InvoiceGoods (ID, Description) values (1, 'Nobody')");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 3, 'Bolt')");
    db.Commit();
  }
  {
    BusinessDatabase db;  // the next start cleans up
    QString error;
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
  }
  auto ids = [&](const char* table, int id_col = 0, int second_col = -1) {
    QStringList out;
    for (const QString& row : Dump(Path(), table)) {
      const QStringList f = row.split('|');
      out.append(second_col < 0 ? f[id_col] : f[id_col] + "/" + f[second_col]);
    }
    return out;
  };
  QCOMPARE(ids("Customers"), QStringList({"1", "3"}));
  QCOMPARE(ids("Goods"), QStringList({"1"}));
  QCOMPARE(ids("Invoice", 0, 27), QStringList({"1/True", "3/True"}));
  QCOMPARE(ids("InvoiceGoods", 1, 3), QStringList({"1/Nail", "3/Bolt"}));

  // A second start changes nothing.
  QStringList before;
  for (const char* t : {"Customers", "Goods", "Invoice", "InvoiceGoods"}) before += Dump(Path(), t);
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
  }
  QStringList after;
  for (const char* t : {"Customers", "Goods", "Invoice", "InvoiceGoods"}) after += Dump(Path(), t);
  QCOMPARE(after, before);
}

void BusinessDatabaseTest::nextIds() {
  BusinessDatabase db;
  QString error;
  QVERIFY(db.Open(dir_->path(), &error));
  using Table = BusinessDatabase::Table;
  QCOMPARE(db.NextId(Table::kCustomers), 1);
  QCOMPARE(db.NextId(Table::kGoods), 1);
  QCOMPARE(db.NextId(Table::kInvoice), 1);
  QCOMPARE(db.NextLineId(5), 1);
  BoundQuery aux = db.Aux();
  aux.Exec("insert into Customers (ID, BillTo) values (41, 'a')");
  aux.Exec("insert into Customers (ID, BillTo) values (7, 'b')");
  aux.Exec("insert into Goods (ID, Description) values (3, 'x')");
  aux.Exec("insert into Invoice (ID, BillTo) values (12, 'a')");
  aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (4, 5, 'x')");
  aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (9, 6, 'x')");
  QCOMPARE(db.NextId(Table::kCustomers), 42);
  QCOMPARE(db.NextId(Table::kGoods), 4);
  QCOMPARE(db.NextId(Table::kInvoice), 13);
  QCOMPARE(db.NextLineId(5), 5);  // line IDs count per invoice
  QCOMPARE(db.NextLineId(6), 10);
  QCOMPARE(db.NextLineId(12), 1);
}

void BusinessDatabaseTest::refusedFiles_data() {
  QTest::addColumn<QString>("damage");
  QTest::addColumn<QString>("expected");
  QTest::newRow("missing table") << "drop table Goods" << "the table Goods is missing";
  QTest::newRow("missing field") << "alter table Customers drop (Fax)" << "the table Customers has no field Fax";
  QTest::newRow("garbage") << "garbage" << "cannot be opened";
}

void BusinessDatabaseTest::refusedFiles() {
  QFETCH(QString, damage);
  QFETCH(QString, expected);
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    db.Aux().Exec("insert into Customers (ID, BillTo) values (1, '')");  // the clean-up would remove it
    db.Commit();
  }
  if (damage == "garbage") {
    frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
    QFile file(Path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(9000, 'x'));
  } else {
    frim::TFrimDatabase database;
    database.SetDatabaseFileName(Path().toStdString());
    database.SetDatabaseName("damage");
    frim::TFrimQuery query;
    query.SetDatabaseName("damage");
    query.SetSQL(damage.toStdString());
    query.ExecSQL();
    database.Commit();
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  const QByteArray digest = FileDigest(Path());
  BusinessDatabase db;
  QString error;
  QVERIFY(!db.Open(dir_->path(), &error));
  QVERIFY2(error.contains(Path()) && error.contains(expected), qPrintable(error));
  QVERIFY(!db.IsOpen());
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  QCOMPARE(FileDigest(Path()), digest);  // nothing written to it
}

QTEST_GUILESS_MAIN(BusinessDatabaseTest)
#include "business_database_test.moc"

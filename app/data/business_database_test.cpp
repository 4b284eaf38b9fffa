/*
 * Tests BusinessDatabase against real files in a fresh temporary folder per test. Each test opens
 * the database, writes records through qryAux, damages or alters the file with components of its
 * own, and reopens it to see what the start-up does. The results are read back straight from the
 * file by Dump and Shape. Between steps the engine's store for the file is released, so that the
 * next component or plain file read sees it as written.
 */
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
  // The table is bound by file name, with no database component, so the check does not depend on
  // one being open.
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
      // NULL is spelled out, so that it is told apart from an empty text in the comparisons.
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
    // The file's store is released before the folder that holds it is deleted.
    frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
    dir_.reset();
  }

  void firstStartCreatesTheFourTables();
  void cleanUpRemovesNamelessRecordsAndOrphanedLines();
  void nextIds();
  void refusedFiles_data();
  void refusedFiles();
  void olderFileGainsTheNewTablesOnce();
  void fileWithoutRoomForPaymentsOpensWithoutThem();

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
  // The file mode is only checked as the component's default; the file's own mode is not read
  // here.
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
    // Column 27 is the field the clean-up sets to true, shown as "True" for invoices 1 and 3 in
    // the clean-up test.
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
    // This line belongs to the nameless invoice 2, so it goes when that invoice goes.
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 2, 'Lost')");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 7, 'Orphan')");
    aux.Exec("insert into InvoiceGoods (ID, Description) values (1, 'Nobody')");
    // Invoice 3 is marked already, so its line and its payment must survive unchanged.
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description) values (1, 3, 'Bolt')");
    // Payments of invoice 1, of the nameless invoice 2 and of the deleted 7.
    for (auto [id, invoice] : std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 2}, {3, 7}, {4, 3}}) {
      aux.Exec("insert into Payments (ID, IDInvoice, Amount) values (:ID, :Invoice, 1)",
               {{"ID", id}, {"Invoice", invoice}});
    }
    // Numbers issued for invoice 1 and the deleted 7 (spent, but no longer
    // its); credit notes linking 3 to 1, 3 to the deleted 7, 7 to 1.
    for (auto [id, invoice] : std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 7}}) {
      aux.Exec("insert into Issued (ID, IDInvoice, InvoiceID) values (:ID, :Invoice, '100')",
               {{"ID", id}, {"Invoice", invoice}});
    }
    // Credit note 1 (invoice 1, credit 3) stays; note 2 goes by its IDInvoice 7, and note 3 goes
    // by its IDCredit 7.
    for (auto [id, invoice, credit] : std::vector<std::tuple<int64_t, int64_t, int64_t>>{{1, 1, 3}, {2, 7, 3}, {3, 1, 7}}) {
      aux.Exec("insert into CreditNotes (ID, IDInvoice, IDCredit) values (:ID, :Invoice, :Credit)",
               {{"ID", id}, {"Invoice", invoice}, {"Credit", credit}});
    }
    db.Commit();
  }
  {
    // Open runs CleanUp, so this start applies the whole clean-up to the records committed above.
    BusinessDatabase db;  // the next start cleans up
    QString error;
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
  }
  // Gives one column of each record, or two joined by "/". Invoice columns 0 and 27, for example,
  // give "1/True".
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
  // Columns 1 and 3 are IDInvoice and Description. Only the described line of invoice 1 and the
  // line of invoice 3 remain.
  QCOMPARE(ids("InvoiceGoods", 1, 3), QStringList({"1/Nail", "3/Bolt"}));
  QCOMPARE(ids("Payments", 0, 1), QStringList({"1/1", "4/3"}));
  // Issued 2 keeps its record, but its IDInvoice 7 is set to 0 because invoice 7 does not exist.
  QCOMPARE(ids("Issued", 0, 1), QStringList({"1/1", "2/0"}));
  QCOMPARE(ids("CreditNotes", 0, 1), QStringList({"1/1"}));

  // A second start changes nothing.
  QStringList before;
  const char* const tables[] = {"Customers", "Goods", "Invoice", "InvoiceGoods", "Payments", "Issued", "CreditNotes"};
  // Every table is dumped before the start. The marking update only touches invoices not yet
  // marked, so nothing should differ afterwards.
  for (const char* t : tables) before += Dump(Path(), t);
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
  }
  QStringList after;
  for (const char* t : tables) after += Dump(Path(), t);
  QCOMPARE(after, before);
}

void BusinessDatabaseTest::nextIds() {
  BusinessDatabase db;
  QString error;
  QVERIFY(db.Open(dir_->path(), &error));
  using Table = BusinessDatabase::Table;
  // Empty tables have a NULL max(ID), which NextId turns into 1.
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
  // The result follows the largest ID, not the last one inserted: 7 comes after 41 and still gives
  // 42.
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
  // Each row is a statement that damages the file and a part of the message Open must give for it.
  QTest::newRow("missing table") << "drop table Goods" << "the table Goods is missing";
  QTest::newRow("missing field") << "alter table Customers drop (Fax)" << "the table Customers has no field Fax";
  // "garbage" is not run as a statement; the branch below overwrites the whole file with it.
  QTest::newRow("garbage") << "garbage" << "cannot be opened";
}

void BusinessDatabaseTest::refusedFiles() {
  QFETCH(QString, damage);
  QFETCH(QString, expected);
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    // Since the clean-up would delete this customer, an unchanged digest also shows that a refused
    // file was never cleaned up.
    db.Aux().Exec("insert into Customers (ID, BillTo) values (1, '')");  // the clean-up would remove it
    db.Commit();
  }
  if (damage == "garbage") {
    // The store is released before the file is truncated and rewritten with 9000 bytes.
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
  // The store is released so that the digest hashes the damaged file as it lies on disk.
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  const QByteArray digest = FileDigest(Path());
  BusinessDatabase db;
  QString error;
  // Open must fail, and its message must name both the file and the fault.
  QVERIFY(!db.Open(dir_->path(), &error));
  QVERIFY2(error.contains(Path()) && error.contains(expected), qPrintable(error));
  QVERIFY(!db.IsOpen());
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  // Equal digests mean the refused Open wrote nothing to the file.
  QCOMPARE(FileDigest(Path()), digest);  // nothing written to it
}

namespace {

// Runs one statement on the file through a component of its own, committed.
void Alter(const QString& path, const char* sql) {
  {
    // The components live in an inner block, so they are gone before the store is released below.
    frim::TFrimDatabase database;
    database.SetDatabaseFileName(path.toStdString());
    database.SetDatabaseName("alter");
    frim::TFrimQuery query;
    query.SetDatabaseName("alter");
    query.SetSQL(sql);
    query.ExecSQL();
    database.Commit();
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(path.toStdString());
}

// The fields and indexes of the five tables and every record: what a start
// must leave alone when it has nothing to add.
QStringList Shape(const QString& path) {
  // Each table adds a line of name:type:size for its fields and the fields of its indexes,
  // followed by its dumped records.
  QStringList shape;
  for (const char* name : {"Customers", "Goods", "Invoice", "InvoiceGoods", "Payments", "Issued", "CreditNotes"}) {
    frim::TFrimTable table;
    table.SetDatabaseFileName(path.toStdString());
    table.SetTableName(name);
    table.SetReadOnly(true);
    table.Open();
    QStringList fields;
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
      const frim::TFieldDef& def = table.FieldDefs()[i];
      fields.append(QString("%1:%2:%3").arg(QString::fromStdString(def.Name())).arg(int(def.DataType())).arg(def.Size()));
    }
    for (int i = 0; i < table.IndexDefs().Count(); ++i) {
      fields.append("index " + QString::fromStdString(table.IndexDefs()[i].Fields()));
    }
    table.Close();
    shape.append(QString(name) + " " + fields.join(','));
    shape += Dump(path, name);
  }
  return shape;
}

// Exists() is asked without opening the table.
bool HasTable(const QString& path, const char* name) {
  frim::TFrimTable table;
  table.SetDatabaseFileName(path.toStdString());
  table.SetTableName(name);
  return table.Exists();
}

}  // namespace

void BusinessDatabaseTest::olderFileGainsTheNewTablesOnce() {
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    BoundQuery aux = db.Aux();
    aux.Exec("insert into Customers (ID, BillTo) values (1, 'Acme')");
    aux.Exec("insert into Invoice (ID, BillTo, IsOldField) values (1, 'Acme', true)");
    aux.Exec("insert into InvoiceGoods (ID, IDInvoice, Description, Price) values (1, 1, 'Nail', 0.1)");
    db.Commit();
  }
  // The three extension tables are dropped next, leaving a file of only the four original tables.
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  // A file of the four tables only, as the program wrote them before.
  Alter(Path(), "drop table Payments");
  Alter(Path(), "drop table Issued");
  Alter(Path(), "drop table CreditNotes");
  QVERIFY(!HasTable(Path(), "Payments"));
  QStringList before;
  for (const char* t : {"Customers", "Goods", "Invoice", "InvoiceGoods"}) before += Dump(Path(), t);
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());

  {
    BusinessDatabase db;
    QString error;
    // AddMissingTables creates the three tables again in one commit and turns payments and issues
    // on.
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
    QVERIFY(db.PaymentsOn());
    QVERIFY(db.IssuesOn());
    QVERIFY(db.PaymentsNote().isEmpty());
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  QStringList after;
  for (const char* t : {"Customers", "Goods", "Invoice", "InvoiceGoods"}) after += Dump(Path(), t);
  QCOMPARE(after, before);  // every record kept
  for (const brellum::TableSpec* spec : brellum::ExtensionTables()) {
    frim::TFrimTable table;
    table.SetDatabaseFileName(Path().toStdString());
    table.SetTableName(spec->name);
    table.SetReadOnly(true);
    table.Open();
    QCOMPARE(table.RecordCount(), 0);
    QCOMPARE(table.FieldDefs().Count(), int(spec->fields.size()));
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
      QCOMPARE(QString::fromStdString(table.FieldDefs()[i].Name()), QString(spec->fields[size_t(i)].name));
    }
    // Index 0 is the hidden record-ID index; index 1 is the ByInvoice index the start added.
    QCOMPARE(QString::fromStdString(table.IndexDefs()[1].Fields()), QString("IDInvoice"));
    table.Close();
  }

  // A second start changes nothing: the same records, the same tables,
  // no second index.
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  // On this start the tables already exist, so AddMissingTables skips them and no second ByInvoice
  // index may appear.
  const QStringList shape = Shape(Path());
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
    QVERIFY(db.PaymentsOn());
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  QCOMPARE(Shape(Path()), shape);
}

void BusinessDatabaseTest::fileWithoutRoomForPaymentsOpensWithoutThem() {
  {
    BusinessDatabase db;
    QString error;
    QVERIFY(db.Open(dir_->path(), &error));
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  // A table of that name that is not ours: the program cannot add its own.
  Alter(Path(), "drop table Payments");
  // A Payments table of other fields already exists, so the start skips creating it. TableProblem
  // then refuses it, and payments stay off.
  Alter(Path(), "create table Payments (ID largeint, Amount varchar(10))");
  Alter(Path(), "insert into Payments (ID, Amount) values (1, 'x')");
  const QStringList shape = Shape(Path());
  {
    BusinessDatabase db;
    QString error;
    // The foreign table only turns payments off; the file still opens.
    QVERIFY2(db.Open(dir_->path(), &error), qPrintable(error));
    QVERIFY(db.IsOpen());
    QVERIFY(!db.PaymentsOn());
    // The note must also contain "Payments", which TableProblem's message puts in by naming the
    // table.
    QVERIFY2(db.PaymentsNote().startsWith("Payments are off") && db.PaymentsNote().contains("Payments"),
             qPrintable(db.PaymentsNote()));
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(Path().toStdString());
  // With payments off, CleanUp leaves Payments alone, so even its record survives.
  QCOMPARE(Shape(Path()), shape);  // left as it was
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(BusinessDatabaseTest)
#include "business_database_test.moc"

/*
 * Qt tests for list ordering, name filter texts and the customer and goods stores. The ListOrder
 * and filter cases need no database. The other cases open a fixture database, write through the
 * stores, and read back through Rows, Text, Amount and Date, sometimes after a fresh open. The
 * last case kills a child process mid-edit to check that only committed records survive.
 */
#include "app/data/list_store.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>

#include "app/data/business_database_test_support.h"
#include "engine/storage/pfs_manager.h"

using brellum::BusinessDatabase;
using brellum::CustomerStore;
using brellum::GoodsStore;
using brellum::ListOrder;
using brellum::Money;

class ListStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void headerPresses_data();
  void headerPresses();
  void nameFilterTexts();
  void quotesAreStoredVerbatim();
  void sortAndFilterTheList();
  void goodsKeepExactAmountsAndTheirDate();
  void savedRecordSurvivesAKill();
};

// Each row is a sequence of column presses and the order clause expected afterwards; of the seven
// column slots the last two have no field.
void ListStoreTest::headerPresses_data() {
  QTest::addColumn<QList<int>>("presses");
  QTest::addColumn<QString>("clause");
  const QString initial = "ID asc, Description asc, Price asc, Vendor asc, DateAdded asc";
  QTest::newRow("none") << QList<int>{} << initial;
  // Pressing the column that is already first only flips its direction.
  QTest::newRow("first column flips") << QList<int>{0} << "ID desc, Description asc, Price asc, Vendor asc, DateAdded asc";
  // Pressing another column moves it to the front, descending, and the others keep their relative
  // order.
  QTest::newRow("another column comes first, descending")
      << QList<int>{2} << "Price desc, ID asc, Description asc, Vendor asc, DateAdded asc";
  QTest::newRow("second press ascending") << QList<int>{2, 2}
                                          << "Price asc, ID asc, Description asc, Vendor asc, DateAdded asc";
  // Pressing 3 then 1 puts Vendor in front descending, then Description in front of it descending.
  QTest::newRow("the rest keep their order")
      << QList<int>{3, 1} << "Description desc, Vendor desc, ID asc, Price asc, DateAdded asc";
  // Beside the last column there is no field: nothing changes.
  QTest::newRow("empty slot") << QList<int>{5} << initial;
  // Index 9 lies beyond the seven slots and leaves the order unchanged.
  QTest::newRow("past the slots") << QList<int>{9} << initial;
}

void ListStoreTest::headerPresses() {
  QFETCH(QList<int>, presses);
  QFETCH(QString, clause);
  ListOrder order({"ID", "Description", "Price", "Vendor", "DateAdded", "", ""},
                  {{"ID", true}, {"Description", true}, {"Price", true}, {"Vendor", true}, {"DateAdded", true}});
  for (int col : presses) order.PressColumn(col);
  QCOMPARE(QString::fromStdString(order.Clause()), clause);
  // Pressing an empty slot reports false, whatever presses came before.
  QVERIFY(!order.PressColumn(5));
}

void ListStoreTest::nameFilterTexts() {
  // Either case of the letter gives both an upper and a lower like test.
  QCOMPARE(QString::fromStdString(brellum::NameFilterText("BillTo", 'a')),
           QString("BillTo like 'A%' OR BillTo like 'a%'"));
  QCOMPARE(QString::fromStdString(brellum::NameFilterText("Description", 'Q')),
           QString("Description like 'Q%' OR Description like 'q%'"));
  // Letter 0 means no letter and gives the all-records filter.
  QCOMPARE(QString::fromStdString(brellum::NameFilterText("BillTo", 0)), QString("ID is not NULL"));
}

namespace {

using Fixture = brellum::testing::DatabaseFixture;

QStringList Names(CustomerStore& store) {
  QStringList names;
  // Columns 0 and 1 of the customer grid are ID and BillTo, giving entries like "1:Acme".
  for (const QStringList& row : store.Rows("$")) names.append(row[0] + ":" + row[1]);
  return names;
}

void AddCustomer(CustomerStore& store, const QString& name) {
  // Each added customer is posted and so committed before the next one.
  store.New();
  store.SetText("BillTo", name);
  store.Post();
}

}  // namespace

void ListStoreTest::quotesAreStoredVerbatim() {
  Fixture f;
  QVERIFY(f.Open());
  CustomerStore store(*f.db);
  store.Load(false);
  AddCustomer(store, "Acme");
  // Quotes and SQL keywords in a name must be stored and shown exactly as typed.
  const QString tricky = "O'Brien'; delete from Customers; --";
  AddCustomer(store, tricky);
  // Notes is not a grid column and is edited on the record just posted, the second customer.
  store.BeginEdit();
  store.SetText("Notes", "a 'quoted' \"note\"\nwith lines");
  store.Post();
  // Read back after a restart.
  f.db = std::make_unique<BusinessDatabase>();
  QVERIFY(f.Open());
  CustomerStore again(*f.db);
  again.Load(false);
  QCOMPARE(Names(again), QStringList({"1:Acme", "2:" + tricky}));
  QVERIFY(again.Locate(2));
  QCOMPARE(again.Text("BillTo"), tricky);
  QCOMPARE(again.Text("Notes"), QString("a 'quoted' \"note\"\nwith lines"));
  // Deleting it deletes that record only.
  again.Delete();
  // Only ID 2 goes, and the statement text inside its name never runs.
  QCOMPARE(Names(again), QStringList({"1:Acme"}));
}

void ListStoreTest::sortAndFilterTheList() {
  Fixture f;
  QVERIFY(f.Open());
  CustomerStore store(*f.db);
  store.Load(false);
  for (const char* name : {"apple", "Banana", "Avocado", "cherry"}) AddCustomer(store, name);
  // Reloading shows all four in ID order, the initial order.
  store.Load(false);
  QCOMPARE(Names(store), QStringList({"1:apple", "2:Banana", "3:Avocado", "4:cherry"}));
  // Column 1 is BillTo; the first press sorts it descending and puts it before ID.
  store.Order().PressColumn(1);  // names, descending
  store.Load(true);
  QCOMPARE(Names(store), QStringList({"4:cherry", "2:Banana", "3:Avocado", "1:apple"}));  // letter case aside
  store.SetNameFilter('A');
  // 'A' matches both "apple" and "Avocado" through the pair of like tests.
  QCOMPARE(Names(store), QStringList({"3:Avocado", "1:apple"}));
  QCOMPARE(store.Count(), 2);
  store.SetNameFilter('z');
  QCOMPARE(Names(store), QStringList());
  // An empty filtered list has no current record, so the ID reads 0.
  QCOMPARE(store.CurrentId(), 0);
  store.SetNameFilter(0);
  QCOMPARE(store.Count(), 4);
  // Loading again keeps the filter in force and the current record.
  store.SetNameFilter('b');
  // Load reapplies the stored letter, so the filter stays in force.
  store.Load(true);
  QCOMPARE(Names(store), QStringList({"2:Banana"}));
}

void ListStoreTest::goodsKeepExactAmountsAndTheirDate() {
  Fixture f;
  QVERIFY(f.Open());
  GoodsStore store(*f.db);
  store.Load(false);
  // New fills the next ID, both tax rates and the date before any other field.
  store.New(*Money::Parse("7"), *Money::Parse("7.5"), QDate(2024, 3, 5));
  store.SetText("Description", "Box");
  // Columns are ID, Description, Price, Vendor and DateAdded; the null price and vendor show
  // blank.
  QCOMPARE(store.CurrentRow("$"), QStringList({"1", "Box", "", "", "05-Mar-2024"}));  // no price yet
  store.SetAmount("Price", Money::Parse("19.99"));
  store.Post();
  store.Load(false);
  // After posting and reloading, the price shows with the currency in front.
  QCOMPARE(store.CurrentRow("$"), QStringList({"1", "Box", "$19.99", "", "05-Mar-2024"}));
  QCOMPARE(store.Amount("Tax2"), Money::Parse("7.5"));
  QCOMPARE(store.Date("DateAdded"), QDate(2024, 3, 5));
}

void ListStoreTest::savedRecordSurvivesAKill() {
  QTemporaryDir dir;
  // The temporary directory is made before the fork so both processes use one path; the child ends
  // by signal or _exit, so its copy never removes it.
  const pid_t child = fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    BusinessDatabase db;
    QString error;
    // Exits with code 2 if the database cannot open, which the parent's signal check then rejects.
    if (!db.Open(dir.path(), &error)) _exit(2);
    CustomerStore store(db);
    store.Load(false);
    AddCustomer(store, "Kept");
    store.New();  // typed but never saved: may be lost
    store.SetText("BillTo", "Unsaved");
    raise(SIGKILL);
    // Reached only if the kill fails; the distinct code makes that visible.
    _exit(3);
  }
  int status = 0;
  QCOMPARE(waitpid(child, &status, 0), child);
  // The child must have died of the kill, not by any exit.
  QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  BusinessDatabase db;
  QString error;
  QVERIFY2(db.Open(dir.path(), &error), qPrintable(error));
  CustomerStore store(db);
  store.Load(false);
  // Only the posted customer is back; the appended, unposted one is gone.
  QCOMPARE(Names(store), QStringList({"1:Kept"}));
}

QTEST_GUILESS_MAIN(ListStoreTest)
#include "list_store_test.moc"

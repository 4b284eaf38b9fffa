/*
 * Exercises the CSV import end to end against a test database fixture: records are written through
 * the list stores, exported, planned with PlanCsvImport, added with AddCsvRows, then read back
 * through the stores or a second export. Each test opens its own Fixture, and the expected IDs
 * start from 1. The data-driven refusal and file-error cases compare only the start of each
 * message, so wording after that prefix may change. Plan and Options fix the decimal point, the
 * default rates and today's date, so defaulted values can be compared exactly.
 */
#include "app/data/csv_import.h"

#include <map>
#include <stdexcept>

#include <QTest>

#include "app/data/business_database_test_support.h"
#include "app/data/csv_export.h"
#include "app/data/list_store.h"

using brellum::BusinessDatabase;
using brellum::CsvImportOptions;
using brellum::CsvImportPlan;
using brellum::CustomerStore;
using brellum::GoodsStore;
using brellum::Money;
using Table = brellum::BusinessDatabase::Table;
using Fixture = brellum::testing::DatabaseFixture;

namespace {

// Parse returns an optional; every literal passed here is a valid amount, so it is dereferenced
// directly.
Money M(const char* text) { return *Money::Parse(text); }

// Defaults shared by every plan: Tax1 5, Tax2 0 and a fixed today, which columnsByNameAndIds
// expects on rows whose file lacks those columns.
CsvImportOptions Options(QChar point = u'.') {
  CsvImportOptions options;
  options.decimal_point = point;
  options.default_tax1 = M("5");
  options.default_tax2 = M("0");
  options.today = QDate(2024, 6, 30);
  return options;
}

// Takes alternating field names and texts; a trailing name without a text is skipped because the
// loop needs i + 1 in range. Names go through Latin-1 because SetText takes a C string.
void AddCustomer(CustomerStore& store, const QStringList& fields_and_texts) {
  store.New();
  for (qsizetype i = 0; i + 1 < fields_and_texts.size(); i += 2) {
    store.SetText(fields_and_texts[i].toLatin1().constData(), fields_and_texts[i + 1]);
  }
  store.Post();
}

// The rates passed to New (7 and 7.5) differ from the Options defaults (5 and 0). A nullopt price
// leaves Price empty.
void AddItem(GoodsStore& store, const QString& description, std::optional<Money> price, const QDate& added) {
  store.New(M("7"), M("7.5"), added);
  store.SetText("Description", description);
  store.SetAmount("Price", price);
  store.Post();
}

// Refusals (or "" for an added row), one per row of the plan.
QStringList Outcomes(const CsvImportPlan& plan) {
  QStringList outcomes;
  for (const brellum::CsvImportRow& row : plan.rows) outcomes.append(row.refusal);
  return outcomes;
}

// Every plan in these tests uses Options, so only the table, the bytes and the decimal point vary.
CsvImportPlan Plan(BusinessDatabase& db, Table table, const QByteArray& csv, QChar point = u'.') {
  return brellum::PlanCsvImport(db, table, csv, Options(point));
}

}  // namespace

class CsvImportTest : public QObject {
  Q_OBJECT

 private slots:
  void roundTripIntoAnEmptyDatabase();
  void exportsOnlyTheListedRecordsWhenAsked();
  void refusals_data();
  void refusals();
  void columnsByNameAndIds();
  void fileErrors_data();
  void fileErrors();
  void duplicatesIgnoreLetterCase();
  void failurePartWayAddsNothing();
};

// Exports both tables from a database of awkward texts (separators, quotes, embedded CR LF and LF,
// non-ASCII, blanks at both ends, a missing price) and imports them into a fresh one. A byte-equal
// re-export shows that every field survived the writer, the reader and the import.
void CsvImportTest::roundTripIntoAnEmptyDatabase() {
  std::map<Table, QByteArray> exported;
  {
    Fixture source;
    QVERIFY(source.Open());
    CustomerStore customers(*source.db);
    customers.Load(false);
    AddCustomer(customers, {"BillTo", "Smith, Jones & \"Partners\"", "BillAddress1", "12 Main St.",
                            "Notes", "line one\nline two, \"quoted\"\n"});
    AddCustomer(customers, {"BillTo", "Ærøskøbing Café", "ShipTo", "Łódź; 日本", "Email", "zoë@example.com",
                            "Phone", " +45 1234 "});
    GoodsStore goods(*source.db);
    goods.Load(false);
    AddItem(goods, "Bolt, \"M6\"", M("0.25"), QDate(2024, 3, 5));
    AddItem(goods, "Crème brûlée", std::nullopt, QDate(1999, 12, 31));
    // Edits the second item after posting, so the export holds a two-line note, a tax rate at the
    // top of its range and no date.
    goods.BeginEdit();
    goods.SetText("Notes", "two\r\nlines");
    goods.SetAmount("Tax2", M("100"));
    // An empty DateAdded must come back empty rather than as the import's today, or the re-export
    // below would differ.
    goods.SetDate("DateAdded", QDate());
    goods.Post();
    for (Table table : {Table::kCustomers, Table::kGoods}) {
      const brellum::CsvExport csv = brellum::ExportTableCsv(*source.db, table);
      QCOMPARE(csv.records, 2);
      exported[table] = csv.bytes;
    }
  }
  // The source fixture is gone by now; only the exported bytes carry the data across.
  Fixture target;
  QVERIFY(target.Open());
  for (Table table : {Table::kCustomers, Table::kGoods}) {
    const CsvImportPlan plan = Plan(*target.db, table, exported[table]);
    QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
    QCOMPARE(Outcomes(plan), QStringList({"", ""}));
    QVERIFY(plan.ignored_columns.isEmpty());
    // The two rows differ from each other and the target is empty, so neither is a duplicate and
    // false still adds both.
    QCOMPARE(brellum::AddCsvRows(*target.db, plan, false), 2);
    QCOMPARE(QString::fromUtf8(brellum::ExportTableCsv(*target.db, table).bytes),
             QString::fromUtf8(exported[table]));
  }
  // The texts themselves, not only their export, came through.
  CustomerStore customers(*target.db);
  customers.Load(false);
  QVERIFY(customers.Locate(1));
  QCOMPARE(customers.Text("Notes"), QString("line one\nline two, \"quoted\"\n"));
  QVERIFY(customers.Locate(2));
  QCOMPARE(customers.Text("ShipTo"), QString("Łódź; 日本"));
  QCOMPARE(customers.Text("Phone"), QString(" +45 1234 "));
  GoodsStore goods(*target.db);
  goods.Load(false);
  QVERIFY(goods.Locate(1));
  QCOMPARE(goods.Amount("Price"), std::optional<Money>(M("0.25")));
  QCOMPARE(goods.Date("DateAdded"), QDate(2024, 3, 5));
}

// ExportListedCsv follows the store's current order and name filter, while ExportTableCsv still
// exports all three records.
void CsvImportTest::exportsOnlyTheListedRecordsWhenAsked() {
  Fixture f;
  QVERIFY(f.Open());
  CustomerStore store(*f.db);
  store.Load(false);
  for (const char* name : {"apple", "Banana", "Avocado"}) AddCustomer(store, {"BillTo", name});
  store.Order().PressColumn(0);  // by ID, descending
  // Loads again so that the new order applies to the listed rows.
  store.Load(false);
  // Keeps apple and Avocado but not Banana, which also holds an 'a', so the match is on the first
  // letter, in either case.
  store.SetNameFilter('A');
  const brellum::CsvExport listed = brellum::ExportListedCsv(store);
  QCOMPARE(listed.records, 2);
  // Records end in CR LF, so after splitting on LF each line keeps a trailing CR.
  const QList<QByteArray> lines = listed.bytes.split('\n');
  QCOMPARE(lines[0], QByteArray("ID,BillTo,ShipTo,BillAddress1,ShipAddress1,BillAddress2,ShipAddress2,"
                                "BillAddress3,ShipAddress3,Phone,Fax,Email,Notes\r"));
  QCOMPARE(lines[1], QByteArray("3,Avocado,,,,,,,,,,,\r"));
  QCOMPARE(lines[2], QByteArray("1,apple,,,,,,,,,,,\r"));
  QCOMPARE(brellum::ExportTableCsv(*f.db, Table::kCustomers).records, 3);
}

// Each row is a one-record file for one table, the decimal point to ask for, and the start of the
// expected refusal, or empty when the row must be accepted.
void CsvImportTest::refusals_data() {
  QTest::addColumn<int>("table");
  QTest::addColumn<QChar>("point");
  QTest::addColumn<QByteArray>("csv");
  QTest::addColumn<QString>("refusal");
  const int customers = int(Table::kCustomers);
  const int goods = int(Table::kGoods);
  // 251 is one past the 250-character limit named in the expected message.
  const QString long_name(251, u'x');
  const QString long_accented = QString(126, QChar(0xE9));  // 126 characters, 252 bytes
  QTest::newRow("empty name") << customers << QChar(u'.') << QByteArray("BillTo,Phone\n  ,555\n")
                              << "BillTo is empty";
  QTest::newRow("name too long") << customers << QChar(u'.') << ("BillTo\n" + long_name.toUtf8() + "\n")
                                 << "BillTo is longer than its field: 251 characters, at most 250.";
  QTest::newRow("phone too long") << customers << QChar(u'.')
                                  << ("BillTo,Phone\nx," + QByteArray(51, '5') + "\n")
                                  << "Phone is longer than its field: 51 characters, at most 50.";
  // Passes the character limit (126 of 250) yet takes 252 bytes in UTF-8, so the byte size is
  // checked apart from the character count.
  QTest::newRow("name too long in UTF-8") << customers << QChar(u'.') << ("BillTo\n" + long_accented.toUtf8() + "\n")
                                          << "BillTo does not fit its field: 252 bytes";
  QTest::newRow("longest name fits") << customers << QChar(u'.') << ("BillTo\n" + QByteArray(250, 'x') + "\n")
                                     << "";
  // Two fields under a one-column header.
  QTest::newRow("more fields than columns") << customers << QChar(u'.') << QByteArray("BillTo\nx,y\n")
                                            << "The row has more fields than the header";
  // Empty fields past the header are accepted, unlike the non-empty one above.
  QTest::newRow("trailing empty fields are fine") << customers << QChar(u'.') << QByteArray("BillTo\nx,,\n") << "";
  QTest::newRow("empty description") << goods << QChar(u'.') << QByteArray("Description,Price\n,1\n")
                                     << "Description is empty";
  QTest::newRow("price not a number") << goods << QChar(u'.') << QByteArray("Description,Price\nx,12a\n")
                                      << "Price \"12a\" is not a number.";
  // With the semicolon as separator, "1,50" stays one field, so its comma reaches the number
  // parser.
  QTest::newRow("price with a comma while a point is asked")
      << goods << QChar(u'.') << QByteArray("Description;Price\nx;1,50\n") << "Price \"1,50\" is not a number.";
  QTest::newRow("price with the locale's comma") << goods << QChar(u',')
                                                 << QByteArray("Description;Price\nx;1,50\n") << "";
  QTest::newRow("a point while the locale's comma is asked")
      << goods << QChar(u',') << QByteArray("Description;Price\nx;1.50\n") << "Price \"1.50\" is not a number.";
  // An amount too large is refused with the same not-a-number message as text.
  QTest::newRow("price too large") << goods << QChar(u'.') << QByteArray("Description,Price\nx,12345678901\n")
                                   << "Price \"12345678901\" is not a number.";
  QTest::newRow("no price is fine") << goods << QChar(u'.') << QByteArray("Description,Price\nx,\n") << "";
  // The bounds are inclusive: 100.01 and -1 are refused, 100 is accepted.
  QTest::newRow("tax above 100") << goods << QChar(u'.') << QByteArray("Description,Tax1\nx,100.01\n")
                                 << "Tax1 \"100.01\" is not between 0 and 100.";
  QTest::newRow("negative tax") << goods << QChar(u'.') << QByteArray("Description,Tax2\nx,-1\n")
                                << "Tax2 \"-1\" is not between 0 and 100.";
  QTest::newRow("tax of 100") << goods << QChar(u'.') << QByteArray("Description,Tax2\nx,100\n") << "";
  QTest::newRow("tax not a number") << goods << QChar(u'.') << QByteArray("Description,Tax1\nx,seven\n")
                                    << "Tax1 \"seven\" is not a number.";
  QTest::newRow("date not a date") << goods << QChar(u'.') << QByteArray("Description,DateAdded\nx,31/12/2024\n")
                                   << "DateAdded \"31/12/2024\" is not a date (YYYY-MM-DD).";
  // Besides YYYY-MM-DD, dates are accepted in the form the lists show.
  QTest::newRow("date as the lists show it") << goods << QChar(u'.')
                                             << QByteArray("Description,DateAdded\nx,05-Mar-2024\n") << "";
}

void CsvImportTest::refusals() {
  QFETCH(int, table);
  QFETCH(QChar, point);
  QFETCH(QByteArray, csv);
  QFETCH(QString, refusal);
  Fixture f;
  QVERIFY(f.Open());
  const CsvImportPlan plan = Plan(*f.db, Table(table), csv, point);
  QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
  QCOMPARE(plan.rows.size(), size_t(1));
  const QString& got = plan.rows[0].refusal;
  // A non-empty expectation is only a prefix, because some messages go on after it.
  QVERIFY2(refusal.isEmpty() ? got.isEmpty() : got.startsWith(refusal), qPrintable(got));
  // The first ID in an empty table is 1; a refused row gets 0.
  QCOMPARE(plan.rows[0].id, refusal.isEmpty() ? 1 : 0);
  // A refused row is never written; an accepted one is.
  QCOMPARE(brellum::AddCsvRows(*f.db, plan, true), refusal.isEmpty() ? 1 : 0);
}

void CsvImportTest::columnsByNameAndIds() {
  Fixture f;
  QVERIFY(f.Open());
  GoodsStore goods(*f.db);
  goods.Load(false);
  // These two take IDs 1 and 2, so a file row asking for 2 collides.
  AddItem(goods, "Existing", M("1"), QDate(2024, 1, 1));
  AddItem(goods, "Existing too", M("2"), QDate(2024, 1, 1));
  // Any order and case; unknown columns listed; taken or missing IDs renewed.
  const QByteArray csv =
      "price ,Colour,DESCRIPTION,id,Vendor,vendor\n"
      "1.5,red,Taken ID,2,Acme,ignored\n"
      "2,blue,Free ID,9,,\n"
      "3,green,No ID,,Bolt Co,\n"
      ",,,,,\n"
      "4,,Not a number ID,x7,,\n"
      "5,,Huge ID,9223372036854775807,,\n";
  const CsvImportPlan plan = Plan(*f.db, Table::kGoods, csv);
  QVERIFY2(plan.error.isEmpty(), qPrintable(plan.error));
  // "price " with a trailing blank still matches Price. Of the two Vendor columns, which differ
  // only in letter case, the first is used and the second is listed as ignored, along with Colour,
  // which is no field.
  QCOMPARE(plan.ignored_columns, QStringList({"Colour", "vendor"}));
  QCOMPARE(Outcomes(plan), QStringList({"", "", "", "", ""}));  // the empty row is left out
  QList<qint64> ids;
  QList<int> lines;
  for (const brellum::CsvImportRow& row : plan.rows) {
    ids.append(row.id);
    lines.append(row.line);
  }
  // Row 2 asks for 2, which is taken; row 3 keeps 9. Renewed IDs follow the highest ID in use or
  // asked for (9): 10 for row 2, then 11, 12 and 13 in file order, for the missing ID, "x7" and
  // the largest 64-bit value.
  QCOMPARE(ids, QList<qint64>({10, 9, 11, 12, 13}));
  QCOMPARE(lines, QList<int>({2, 3, 4, 6, 7}));
  QCOMPARE(brellum::AddCsvRows(*f.db, plan, false), 5);
  goods.Load(false);
  QVERIFY(goods.Locate(10));
  QCOMPARE(goods.Text("Description"), QString("Taken ID"));
  QCOMPARE(goods.Text("Vendor"), QString("Acme"));
  QCOMPARE(goods.Amount("Price"), std::optional<Money>(M("1.5")));
  // Columns the file lacks: the default rates and today.
  QCOMPARE(goods.Amount("Tax1"), std::optional<Money>(M("5")));
  QCOMPARE(goods.Amount("Tax2"), std::optional<Money>(M("0")));
  QCOMPARE(goods.Date("DateAdded"), QDate(2024, 6, 30));
}

// A file holding only a line end counts as empty; goods columns alone lack the customers' BillTo;
// an unclosed quote is reported at the line it opened on.
void CsvImportTest::fileErrors_data() {
  QTest::addColumn<QByteArray>("csv");
  QTest::addColumn<QString>("error");
  QTest::newRow("empty") << QByteArray("\r\n") << "The file is empty.";
  QTest::newRow("no name column") << QByteArray("Description,Price\nx,1\n")
                                  << "The first line of the file names no \"BillTo\" column.";
  QTest::newRow("broken quote") << QByteArray("BillTo\n\"x\n") << "Line 2: a quoted field is not closed";
}

void CsvImportTest::fileErrors() {
  QFETCH(QByteArray, csv);
  QFETCH(QString, error);
  Fixture f;
  QVERIFY(f.Open());
  const CsvImportPlan plan = Plan(*f.db, Table::kCustomers, csv);
  // Any file error leaves the plan without rows.
  QVERIFY2(plan.error.startsWith(error), qPrintable(plan.error));
  QVERIFY(plan.rows.empty());
}

void CsvImportTest::duplicatesIgnoreLetterCase() {
  Fixture f;
  QVERIFY(f.Open());
  CustomerStore customers(*f.db);
  customers.Load(false);
  AddCustomer(customers, {"BillTo", "École Verte", "BillAddress1", "1 Rue Haute", "BillAddress2", "Paris"});
  GoodsStore goods(*f.db);
  goods.Load(false);
  AddItem(goods, "Bolt M6", M("0.25"), QDate(2024, 1, 1));

  // Row 1 matches customer 1 on name and the first two address lines, ignoring case, though its
  // third line differs. Row 2 differs in BillAddress2. Row 3 matches row 2 and is reported by that
  // row's file line, 3.
  const CsvImportPlan people = Plan(*f.db, Table::kCustomers,
                                    "BillTo,BillAddress1,BillAddress2,BillAddress3\n"
                                    "ÉCOLE VERTE,1 rue haute,PARIS,other third line\n"  // same customer
                                    "École Verte,1 Rue Haute,Lyon,\n"                    // another town
                                    "école verte,1 RUE HAUTE,lyon,\n");                  // same as the row above
  QCOMPARE(people.rows.size(), size_t(3));
  QCOMPARE(people.rows[0].duplicate_of, QString("customer 1"));
  QCOMPARE(people.rows[1].duplicate_of, QString());
  QCOMPARE(people.rows[2].duplicate_of, QString("line 3"));

  // 0.250 equals 0.25 as an amount, so only the letter case of the description differs.
  const CsvImportPlan items = Plan(*f.db, Table::kGoods,
                                   "Description,Price\n"
                                   "BOLT m6,0.250\n"  // same item
                                   "Bolt M6,0.26\n"); // another price
  QCOMPARE(items.rows[0].duplicate_of, QString("item 1"));
  QCOMPARE(items.rows[1].duplicate_of, QString());

  // Duplicates are added only when asked.
  QCOMPARE(people.Addable(false), 1);
  QCOMPARE(people.Addable(true), 3);
  // Only the middle row is new, so one is added next to the existing customer, giving 2.
  QCOMPARE(brellum::AddCsvRows(*f.db, people, false), 1);
  customers.Load(false);
  QCOMPARE(customers.Count(), 2);
}

// Throws from before_row part-way through AddCsvRows and checks that nothing of the commit is
// kept.
void CsvImportTest::failurePartWayAddsNothing() {
  Fixture f;
  QVERIFY(f.Open());
  {
    CustomerStore customers(*f.db);
    customers.Load(false);
    AddCustomer(customers, {"BillTo", "Kept"});
    const CsvImportPlan plan = Plan(*f.db, Table::kCustomers, "BillTo\nOne\nTwo\nThree\n");
    QCOMPARE(plan.Addable(false), 3);
    bool thrown = false;
    try {
      brellum::AddCsvRows(*f.db, plan, false, [](size_t row) {
        // Index 2 is the third row, so rows 0 and 1 are already written when this throws.
        if (row == 2) throw std::runtime_error("refused");
      });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    QVERIFY(thrown);
    customers.Load(false);
    QCOMPARE(customers.Count(), 1);
    // Nor does any of it come back with the next commit or start.
    AddCustomer(customers, {"BillTo", "Later"});
  }
  // A new BusinessDatabase opened on the fixture shows only what was committed: Kept and Later.
  f.db = std::make_unique<BusinessDatabase>();
  QVERIFY(f.Open());
  QCOMPARE(brellum::ExportTableCsv(*f.db, Table::kCustomers).records, 2);
}

QTEST_GUILESS_MAIN(CsvImportTest)
#include "csv_import_test.moc"

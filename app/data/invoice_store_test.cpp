/*
 * Qt Test checks for InvoiceStore, LineStore and the free parsing and filter functions. Each slot
 * that touches data opens a fresh DatabaseFixture database. The slots cover choosing the next
 * printed number, parsing numbers and years, the filter text and the listing by month and year,
 * independence from the date format and locale, deleting an invoice with its lines and payments,
 * line totals and grid columns, and duplicate checks that treat text with quotes as plain text.
 */
#include "app/data/invoice_store.h"

#include "app/data/payment_store.h"
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include "engine/platform/format.h"
#include "app/data/business_database_test_support.h"
#include "engine/storage/pfs_manager.h"

using brellum::BusinessDatabase;
using brellum::CustomerStore;
using brellum::GoodsStore;
using brellum::InvoiceStore;
using brellum::LineStore;
using brellum::Money;

namespace {

using Fixture = brellum::testing::DatabaseFixture;

// New is given the placeholder number 1, and InvoiceID is then overwritten with the text under
// test; the ID is taken before Post.
int64_t AddInvoice(InvoiceStore& store, const QString& number, const QDate& date, const QString& bill_to = "Acme") {
  store.New(1, date);
  store.SetText("InvoiceID", number);
  store.SetText("BillTo", bill_to);
  const int64_t id = store.CurrentId();
  store.Post();
  return id;
}

// Joins each row of Rows("$") with "|", giving strings such as "1|01-Mar-2004|March 04".
QStringList Listed(InvoiceStore& store) {
  QStringList rows;
  for (const QStringList& row : store.Rows("$")) rows.append(row.join('|'));
  return rows;
}

// Gives -1 when ScalarInt yields no value.
int64_t Count(BusinessDatabase& db, brellum::SqlText sql) { return db.Aux().ScalarInt(sql).value_or(-1); }

}  // namespace

class InvoiceStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void printedNumbers_data();
  void printedNumbers();
  void readInvoiceNumber();
  void filterYear_data();
  void filterYear();
  void filterTexts();
  void monthFilterAndYearCondition();
  void yearConditionFollowsTheDateFormat();
  void monthTextIsEnglishAndSetOnEveryPost();
  void deletingAnInvoiceDeletesItsLinesAndPayments();
  void linesBelongToTheirInvoiceAndAddUp();
  void duplicateChecksTakeQuotesAsText();
};

// Cases: 1001 + 1 = 1002 beats starting 1000; "0042" gives 43; "1234567890123456789" is passed
// over, leaving 12 + 1 = 13; 2147483647 + 1 passes the 32-bit limit.
void InvoiceStoreTest::printedNumbers_data() {
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<qint64>("starting");
  QTest::addColumn<qint64>("expected");
  QTest::newRow("empty table: the starting number") << QStringList{} << qint64(1000) << qint64(1000);
  QTest::newRow("next after the largest") << QStringList{"1000", "1001"} << qint64(1000) << qint64(1002);
  QTest::newRow("starting number raised") << QStringList{"1000", "1001"} << qint64(5000) << qint64(5000);
  QTest::newRow("starting number lowered") << QStringList{"1000", "1001"} << qint64(10) << qint64(1002);
  QTest::newRow("leading zeros") << QStringList{"0042"} << qint64(1) << qint64(43);
  QTest::newRow("a text that is not a number") << QStringList{"A-17", "1005"} << qint64(1000) << qint64(1006);
  QTest::newRow("only texts") << QStringList{"A-17", ""} << qint64(7) << qint64(7);
  QTest::newRow("past 32 bits") << QStringList{"2147483647"} << qint64(1000) << qint64(2147483648LL);
  QTest::newRow("eighteen digits") << QStringList{"999999999999999998"} << qint64(1)
                                   << qint64(999999999999999999LL);
  QTest::newRow("nineteen digits are passed over") << QStringList{"1234567890123456789", "12"} << qint64(1)
                                                   << qint64(13);
  QTest::newRow("sign or blank is not a number") << QStringList{"-5", " 9", "3"} << qint64(1) << qint64(4);
}

void InvoiceStoreTest::printedNumbers() {
  QFETCH(QStringList, stored);
  QFETCH(qint64, starting);
  QFETCH(qint64, expected);
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore store(*f.db);
  store.Load(false);
  for (const QString& number : stored) AddInvoice(store, number, QDate(2024, 3, 5));
  // Numbers come from every invoice, not only those the list shows.
  store.SetMonth(12);
  QCOMPARE(store.Count(), 0);
  QCOMPARE(store.NextPrintedNumber(starting), expected);
}

void InvoiceStoreTest::readInvoiceNumber() {
  QCOMPARE(brellum::ReadInvoiceNumber("0042"), std::optional<int64_t>(42));
  QCOMPARE(brellum::ReadInvoiceNumber("999999999999999999"), std::optional<int64_t>(999999999999999999LL));
  // Refused texts: empty, nineteen digits, a letter, a sign, a leading blank and a decimal point.
  for (const char* refused : {"", "1234567890123456789", "12a", "-1", "+1", " 1", "1.0"}) {
    QVERIFY2(!brellum::ReadInvoiceNumber(refused), refused);
  }
}

void InvoiceStoreTest::filterYear_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("year");  // 0: refused
  QTest::newRow("four digits") << "2004" << 2004;
  QTest::newRow("one digit") << "7" << 7;
  // "0999" reads as 999; "0" is refused because a year below 1 is not taken.
  QTest::newRow("leading zero") << "0999" << 999;
  QTest::newRow("five digits") << "20041" << 0;
  QTest::newRow("empty") << "" << 0;
  QTest::newRow("letter") << "20a4" << 0;
  QTest::newRow("blank") << " 2004" << 0;
  QTest::newRow("quote") << "2004'" << 0;
  QTest::newRow("zero") << "0" << 0;
  QTest::newRow("sign") << "-204" << 0;
}

void InvoiceStoreTest::filterYear() {
  QFETCH(QString, text);
  QFETCH(int, year);
  QCOMPARE(brellum::ReadFilterYear(text).value_or(0), year);
}

void InvoiceStoreTest::filterTexts() {
  QCOMPARE(QString::fromStdString(brellum::InvoiceFilterText(0, std::nullopt)), QString("ID is not NULL"));
  QCOMPARE(QString::fromStdString(brellum::InvoiceFilterText(10, std::nullopt)),
           QString("(InvoiceMonString='Oct' OR IsOldField is NULL) AND ID is not NULL"));
  // Month 3 with year 2004 under the fixture's format writes the dates as 1/1/2004 and 12/31/2004.
  QCOMPARE(QString::fromStdString(brellum::InvoiceFilterText(3, 2004)),
           QString("(InvoiceMonString='Mar' OR IsOldField is NULL) AND ID is not NULL"
                   " AND InvoiceDate>='1/1/2004' AND InvoiceDate<='12/31/2004'"));
}

void InvoiceStoreTest::monthFilterAndYearCondition() {
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore store(*f.db);
  store.Load(false);
  AddInvoice(store, "1", QDate(2004, 3, 1), "March 04");
  AddInvoice(store, "2", QDate(2005, 3, 31), "March 05");
  AddInvoice(store, "3", QDate(2004, 4, 30), "April 04");
  AddInvoice(store, "4", QDate(2004, 12, 31), "December 04");
  // Clearing IsOldField on invoice 5 makes it pass every month filter.
  const int64_t unmarked = AddInvoice(store, "5", QDate(2003, 7, 1), "Unmarked");
  f.db->Aux().Exec("update Invoice set IsOldField=NULL where ID=:ID", {{"ID", unmarked}});
  store.Load(false);
  // Date ascending, then ID descending.
  QCOMPARE(Listed(store), QStringList({"5|01-Jul-2003|Unmarked", "1|01-Mar-2004|March 04", "3|30-Apr-2004|April 04",
                                      "4|31-Dec-2004|December 04", "2|31-Mar-2005|March 05"}));
  store.SetMonth(3);
  // With month 3, the unmarked 2003 invoice stays through the IsOldField NULL branch.
  QCOMPARE(Listed(store), QStringList({"5|01-Jul-2003|Unmarked", "1|01-Mar-2004|March 04",
                                      "2|31-Mar-2005|March 05"}));
  store.SetYear(2004);
  // Year 2004 drops both the unmarked 2003 invoice and the 2005 one.
  QCOMPARE(Listed(store), QStringList({"1|01-Mar-2004|March 04"}));
  store.SetMonth(0);
  QCOMPARE(Listed(store),
           QStringList({"1|01-Mar-2004|March 04", "3|30-Apr-2004|April 04", "4|31-Dec-2004|December 04"}));
  // The year goes again without a trace; the month stays.
  store.SetMonth(3);
  store.SetYear(std::nullopt);
  // The count is 3 because the month-3 list is back without the year.
  QCOMPARE(store.Count(), 3);
  store.SetYear(2005);
  QCOMPARE(Listed(store), QStringList({"2|31-Mar-2005|March 05"}));
  // Moved to another month, the invoice leaves the list when saved.
  store.SetYear(std::nullopt);
  QVERIFY(store.Locate(1));
  store.BeginEdit();
  store.SetDate("InvoiceDate", QDate(2004, 5, 2));
  // Moving the date to May makes Post rewrite the month text to May, so the month-3 filter drops
  // invoice 1.
  store.Post();
  QVERIFY(!store.Locate(1));
  QCOMPARE(Listed(store), QStringList({"5|01-Jul-2003|Unmarked", "2|31-Mar-2005|March 05"}));
  // Loading again keeps the month and the year.
  store.SetYear(2005);
  // Load(true) keeps month 3 and year 2005, which leaves one invoice.
  store.Load(true);
  QCOMPARE(store.Count(), 1);
}

void InvoiceStoreTest::yearConditionFollowsTheDateFormat() {
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore store(*f.db);
  store.Load(false);
  AddInvoice(store, "1", QDate(2004, 1, 1));
  AddInvoice(store, "2", QDate(2004, 12, 31));
  AddInvoice(store, "3", QDate(2005, 1, 1));
  AddInvoice(store, "4", QDate(2003, 12, 31));
  const frim::FormatSettings english = frim::CurrentFormatSettings();
  frim::FormatSettings german = english;
  german.date_separator = '.';
  german.short_date_format = "dd.MM.yyyy";
  // The format is switched before SetYear, so the filter is written and read in dd.MM.yyyy form;
  // it is restored before the checks, so a failing comparison does not leave it set.
  frim::SetFormatSettings(german);
  store.SetYear(2004);
  const int listed = store.Count();
  const std::string filter = brellum::InvoiceFilterText(0, 2004);
  frim::SetFormatSettings(english);
  // Two invoices fall in 2004, since both ends of the range are inclusive.
  QCOMPARE(listed, 2);
  QCOMPARE(QString::fromStdString(filter),
           QString("ID is not NULL AND InvoiceDate>='01.01.2004' AND InvoiceDate<='31.12.2004'"));
}

void InvoiceStoreTest::monthTextIsEnglishAndSetOnEveryPost() {
  const QLocale before;
  // The invoice is added under a German default locale, which is restored right after.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore store(*f.db);
  store.Load(false);
  const int64_t id = AddInvoice(store, "1", QDate(2024, 3, 5));
  QLocale::setDefault(before);
  QVERIFY(store.Locate(id));
  QCOMPARE(store.Text("InvoiceMonString"), QString("Mar"));
  QVERIFY(store.Bool("IsOldField"));
  for (int month = 1; month <= 12; ++month) {
    store.BeginEdit();
    store.SetDate("InvoiceDate", QDate(2024, month, 28));
    store.Post();
    // Each month's expected name comes from the C locale, whatever the default locale is.
    QCOMPARE(store.Text("InvoiceMonString"), QLocale::c().monthName(month, QLocale::ShortFormat));
  }
}

void InvoiceStoreTest::deletingAnInvoiceDeletesItsLinesAndPayments() {
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore invoices(*f.db);
  LineStore lines(*f.db);
  invoices.Load(false);
  const int64_t first = AddInvoice(invoices, "1", QDate(2024, 1, 2));
  const int64_t second = AddInvoice(invoices, "2", QDate(2024, 1, 3));
  // The first invoice gets two lines and two payments; the second gets one of each.
  for (int64_t invoice : {first, second, first}) {
    lines.SetInvoice(invoice);
    lines.Load(false);
    lines.New(Money::FromInt(1), Money::FromInt(5), Money(), Money());
    lines.SetText("Description", "Box");
    lines.Post();
  }
  QCOMPARE(Count(*f.db, "select count(*) from invoicegoods"), 3);
  brellum::PaymentStore payments(*f.db);
  QString error;
  for (int64_t invoice : {first, second, first}) {
    brellum::PaymentRecord p;
    p.invoice_id = invoice;
    p.amount = Money::FromInt(2);
    p.date = QDate(2024, 2, 1);
    QVERIFY2(payments.Add(p, nullptr, &error), qPrintable(error));
  }
  QVERIFY(invoices.Locate(first));
  invoices.Delete();
  // Only the second invoice's line and payment remain.
  QCOMPARE(Count(*f.db, "select count(*) from invoicegoods"), 1);
  QCOMPARE(Count(*f.db, "select count(*) from Payments"), 1);
  QCOMPARE(payments.Paid(second), Money::FromInt(2));
  QCOMPARE(Count(*f.db, "select max(IDInvoice) from invoicegoods"), second);
  QCOMPARE(Count(*f.db, "select count(*) from invoice"), 1);
  // After the delete the current record is the remaining invoice.
  QCOMPARE(invoices.CurrentId(), second);
}

void InvoiceStoreTest::linesBelongToTheirInvoiceAndAddUp() {
  Fixture f;
  QVERIFY(f.Open());
  InvoiceStore invoices(*f.db);
  LineStore lines(*f.db);
  invoices.Load(false);
  const int64_t first = AddInvoice(invoices, "1", QDate(2024, 1, 2));
  lines.SetInvoice(first);
  lines.Load(false);
  for (const char* price : {"0.10", "0.20", "19.99"}) {
    // Each line has quantity 1 and tax rates 7 and 7.5.
    lines.New(Money::FromInt(1), *Money::Parse(price), Money::FromInt(7), *Money::Parse("7.5"));
    lines.SetText("Description", price);
    lines.Post();
  }
  lines.SetTaxLevels(0);
  // With rules {0, 0} the total is the plain price sum, 0.10 + 0.20 + 19.99 = 20.29.
  QCOMPARE(QString::fromStdString(lines.Total({0, 0}).ToText2()), QString("20.29"));
  // 0.10 → 0.10 + 0.00 + 0.00; 0.20 → 0.20 + 0.01 + 0.01; 19.99 → 19.99 + 1.39 + 1.49
  QCOMPARE(QString::fromStdString(lines.Total({2, 0}).ToText2()), QString("23.19"));
  // With no tax levels there are five columns: ID, Description (set to the price text), Quantity,
  // Price and an empty Vendor.
  QCOMPARE(lines.Rows("$"), std::vector<QStringList>({{"1", "0.10", "1", "$0.10", ""},
                                                     {"2", "0.20", "1", "$0.20", ""},
                                                     {"3", "19.99", "1", "$19.99", ""}}));
  lines.SetTaxLevels(2);
  QCOMPARE(lines.Rows("$")[2], QStringList({"3", "19.99", "1", "$19.99", "7.00", "7.50", ""}));
  // A header press on the vendor column with one tax level sorts by vendor.
  lines.SetTaxLevels(1);
  // Column 5 of ID, Description, Quantity, Price, Tax1, Vendor is Vendor.
  QVERIFY(lines.Order().PressColumn(5));
  QCOMPARE(lines.Order().Keys().front().field, std::string("Vendor"));

  // The next invoice gets line IDs from 1 and never sees the first one's lines.
  const int64_t second = AddInvoice(invoices, "2", QDate(2024, 1, 3));
  lines.SetInvoice(second);
  lines.Load(false);
  QCOMPARE(lines.Count(), 0);
  QCOMPARE(lines.Total({2, 0}), Money());
  lines.New(Money::FromInt(3), *Money::Parse("19.99"), Money(), Money());
  // Line IDs start again at 1 for each invoice.
  QCOMPARE(lines.CurrentId(), 1);
  lines.Post();
  // With no tax rates, 3 × 19.99 = 59.97.
  QCOMPARE(QString::fromStdString(lines.CurrentAmounts({2, 0})->total.ToText2()), QString("59.97"));
  QCOMPARE(lines.Count(), 1);
}

void InvoiceStoreTest::duplicateChecksTakeQuotesAsText() {
  Fixture f;
  QVERIFY(f.Open());
  CustomerStore customers(*f.db);
  customers.Load(false);
  for (const char* name : {"O'Brien", "Acme"}) {
    customers.New();
    customers.SetText("BillTo", name);
    customers.SetText("BillAddress1", "1 Main St");
    customers.Post();
  }
  // A name holding quotes and statement text matches nothing and removes nothing, so the table
  // keeps its 2 rows.
  const QString injection = "Z'; delete from customers; select * from customers where 'a'='";
  QVERIFY(!customers.HasCustomer(injection, "", ""));
  QVERIFY(!customers.HasCustomer("x' or 'a'='a", "x' or 'a'='a", "x' or 'a'='a"));
  QCOMPARE(Count(*f.db, "select count(*) from customers"), 2);
  // The name matches in any letter case, and an empty third address matches a NULL one.
  QVERIFY(customers.HasCustomer("o'brien", "1 MAIN ST", ""));  // letters in any case, NULL as empty
  QVERIFY(!customers.HasCustomer("o'brien", "2 Main St", ""));
  QVERIFY(!customers.HasCustomer("o'brien", "1 Main St", "Suite 4"));

  GoodsStore goods(*f.db);
  goods.Load(false);
  goods.New(Money(), Money(), QDate(2024, 1, 1));
  goods.SetText("Description", "12\" pipe 'L'");
  goods.SetAmount("Price", *Money::Parse("19.99"));
  goods.Post();
  // The description with both kinds of quotes matches in any letter case at the same price; a
  // price one cent off does not match.
  QVERIFY(goods.HasItem("12\" PIPE 'l'", *Money::Parse("19.99")));
  QVERIFY(!goods.HasItem("12\" pipe 'L'", *Money::Parse("19.98")));
  QVERIFY(!goods.HasItem("Z'; delete from goods; --", Money()));
  QCOMPARE(Count(*f.db, "select count(*) from goods"), 1);
}

QTEST_GUILESS_MAIN(InvoiceStoreTest)
#include "invoice_store_test.moc"

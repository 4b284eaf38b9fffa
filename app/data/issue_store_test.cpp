/*
 * Checks IssueStore against a fresh database from DatabaseFixture, using InvoiceStore and
 * LineStore to store invoices the way the app does. One test follows issue days and spent numbers
 * through re-marking, renumbering, deleting and reopening. The other, driven by a data table,
 * makes a credit note and checks what is still owed and how the note is stored.
 */
#include "app/data/issue_store.h"

#include <QTest>

#include "app/data/business_database_test_support.h"
#include "app/data/invoice_store.h"
#include "app/invoicing/payment_state.h"
#include "app/printing/invoice_layout.h"
#include "app/settings/settings.h"

using brellum::InvoiceRecord;
using brellum::IssueStore;
using brellum::LineRecord;
using brellum::Money;
using Fixture = brellum::testing::DatabaseFixture;

namespace {

Money M(const char* text) { return *Money::Parse(text); }

// Stores an invoice to Harbour Supplies with shipping 5.00 and the lines
// Rope 3 × 19.99 and Shackle 2 × 10.00 (no taxes): 84.97 in all.
InvoiceRecord StoreInvoice(brellum::BusinessDatabase& db, int64_t number) {
  brellum::InvoiceStore invoices(db);
  invoices.Load(false);
  invoices.New(number, QDate(2026, 3, 1));
  invoices.SetText("BillTo", "Harbour Supplies");
  invoices.SetText("BillAddress1", "1 Quay Road");
  invoices.SetText("InvoiceType", "Invoice");
  invoices.SetAmount("ShippingValue", M("5"));
  invoices.Post();
  brellum::LineStore lines(db);
  lines.SetInvoice(invoices.CurrentId());
  lines.Load(false);
  for (const auto& [description, quantity, price] :
       {std::tuple{"Rope", "3", "19.99"}, std::tuple{"Shackle", "2", "10"}}) {
    lines.New(M(quantity), M(price), Money(), Money());
    lines.SetText("Description", description);
    lines.Post();
  }
  return invoices.CurrentRecord();
}

std::vector<LineRecord> LinesOf(brellum::BusinessDatabase& db, int64_t invoice_id) {
  brellum::LineStore lines(db);
  lines.SetInvoice(invoice_id);
  lines.Load(false);
  return lines.Records();
}

}  // namespace

class IssueStoreTest : public QObject {
  Q_OBJECT

 private slots:
  void firstIssueDayStaysAndNumbersStaySpent();
  void creditNoteReducesWhatIsOwed_data();
  void creditNoteReducesWhatIsOwed();
};

void IssueStoreTest::firstIssueDayStaysAndNumbersStaySpent() {
  Fixture f;
  QVERIFY(f.Open());
  QVERIFY(f.db->IssuesOn());
  const InvoiceRecord first = StoreInvoice(*f.db, 1000);
  InvoiceRecord last = StoreInvoice(*f.db, 1001);
  IssueStore issues(*f.db);
  QString error;
  QCOMPARE(issues.IssuedOn(last.id), std::nullopt);
  QVERIFY2(issues.MarkIssued(last, QDate(2026, 3, 2), &error), qPrintable(error));
  // A second mark of the same number on a later day must change nothing.
  QVERIFY2(issues.MarkIssued(last, QDate(2026, 3, 9), &error), qPrintable(error));
  // Printed again under another number: both are spent, the first day stays.
  last.number = "1005";
  QVERIFY2(issues.MarkIssued(last, QDate(2026, 3, 9), &error), qPrintable(error));
  QCOMPARE(issues.IssuedOn(last.id), QDate(2026, 3, 2));
  QCOMPARE(issues.IssuedOn(first.id), std::nullopt);
  QCOMPARE(issues.HighestIssuedNumber(), 1005);

  // Deleting the last invoice gives neither its number nor its issue to the
  // next one, even when that one gets the same ID.
  brellum::InvoiceStore invoices(*f.db);
  invoices.Load(false);
  QVERIFY(invoices.Locate(last.id));
  invoices.Delete();
  // 1006 follows the deleted invoice's 1005 because spent numbers count even when no invoice holds
  // them. A larger argument such as 2000 comes back as is.
  QCOMPARE(invoices.NextPrintedNumber(1), 1006);
  QCOMPARE(invoices.NextPrintedNumber(2000), 2000);
  const InvoiceRecord next = StoreInvoice(*f.db, invoices.NextPrintedNumber(1));
  // The same ID is what makes the next check bite: the deleted invoice's issue must not pass to
  // the new one.
  QCOMPARE(next.id, last.id);
  QCOMPARE(issues.IssuedOn(next.id), std::nullopt);

  // Kept across a start.
  f.db = std::make_unique<brellum::BusinessDatabase>();
  // The database object is replaced and the path's container store released before opening again,
  // so the checks below run on a new open of the same file.
  frim::TPFSManager::Instance().ReleaseContainerStore(f.Path().toStdString());
  QVERIFY(f.Open());
  IssueStore reopened(*f.db);
  QCOMPARE(reopened.HighestIssuedNumber(), 1005);
  QCOMPARE(reopened.IssuedOn(next.id), std::nullopt);
}

void IssueStoreTest::creditNoteReducesWhatIsOwed_data() {
  QTest::addColumn<QStringList>("credit");  // "description:quantity"
  QTest::addColumn<QString>("paid");
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("owed");
  // Credits come off the 84.97 total: 1 Shackle at 10.00 leaves 74.97 with nothing paid.
  QTest::newRow("one returned line") << QStringList{"Shackle:1"} << "0" << "Unpaid" << "74.97";
  // 84.97 − 19.99 credited − 20 paid = 44.98.
  QTest::newRow("part of a line after a part payment") << QStringList{"Rope:1"} << "20" << "Part-paid" << "44.98";
  // Both lines fully credited take 79.97. Shipping is not credited, so the 5 paid clears the rest.
  QTest::newRow("credit and payment settle it") << QStringList{"Rope:3", "Shackle:2"} << "5" << "Paid" << "0.00";
}

void IssueStoreTest::creditNoteReducesWhatIsOwed() {
  QFETCH(QStringList, credit);
  QFETCH(QString, paid);
  QFETCH(QString, state);
  QFETCH(QString, owed);
  Fixture f;
  QVERIFY(f.Open());
  const InvoiceRecord invoice = StoreInvoice(*f.db, 1000);
  const std::vector<LineRecord> lines = LinesOf(*f.db, invoice.id);
  std::vector<IssueStore::CreditLine> chosen;
  for (const QString& item : credit) {
    const QStringList parts = item.split(':');
    for (const LineRecord& line : lines) {
      // Each entry picks its line by description and its quantity from after the colon. The size
      // check fails the test when a name matches no line or more than one.
      if (line.description == parts[0]) chosen.push_back({line, M(parts[1].toLatin1().constData())});
    }
  }
  QCOMPARE(chosen.size(), size_t(credit.size()));

  IssueStore issues(*f.db);
  brellum::InvoiceStore invoices(*f.db);
  const brellum::Settings settings;
  const QDate today(2026, 3, 20);
  int64_t credit_id = 0;
  QString error;
  const int64_t number = invoices.NextPrintedNumber(1);
  QVERIFY2(issues.MakeCreditNote(invoice, chosen, number, "Credit Memo", today, &credit_id, &error),
           qPrintable(error));
  // Invoice 1000 was stored but never issued, yet the note gets 1001, so stored numbers count as
  // well.
  QCOMPARE(number, 1001);  // the same counter as the invoices

  const Money credited = issues.Credited(invoice.id, brellum::TaxRulesOf(settings));
  const brellum::PaymentStatus status = brellum::StatusOf(invoice, lines, M(paid.toLatin1().constData()), settings,
                                                          today, credited);
  // A missing state compares as an empty text.
  QCOMPARE(status.state ? brellum::PaymentStateText(*status.state) : QString(), state);
  QCOMPARE(QString::fromStdString(status.owed.ToText2()), owed);

  // The note: the invoice's customer, the chosen lines negated, no owed
  // amount of its own, and it names the invoice it corrects.
  invoices.Load(false);
  QVERIFY(invoices.Locate(credit_id));
  const InvoiceRecord note = invoices.CurrentRecord();
  QCOMPARE(note.number, QString("1001"));
  QCOMPARE(note.type, QString("Credit Memo"));
  QCOMPARE(note.bill_to, QString("Harbour Supplies"));
  QCOMPARE(note.bill_address[0], QString("1 Quay Road"));
  QCOMPARE(note.date, today);
  QStringList note_lines;
  for (const LineRecord& line : LinesOf(*f.db, credit_id)) {
    note_lines.append(line.description + ":" + QString::fromStdString(line.quantity->ToPlainText()));
  }
  QStringList negated;
  // "Rope:1" is expected back as "Rope:-1" because the note stores the quantity negated.
  for (const QString& item : credit) negated.append(QString(item).replace(":", ":-"));
  QCOMPARE(note_lines, negated);
  // The note has no payment state of its own.
  QVERIFY(!brellum::StatusOf(note, LinesOf(*f.db, credit_id), Money(), settings, today).state);
  const std::optional<InvoiceRecord> corrected = issues.CorrectedBy(credit_id);
  QVERIFY(corrected);
  QCOMPARE(corrected->id, invoice.id);
  // The invoice is no credit note, so no link names it as the credit.
  QCOMPARE(issues.CorrectedBy(invoice.id), std::nullopt);
}

QTEST_GUILESS_MAIN(IssueStoreTest)
#include "issue_store_test.moc"

/*
 * Checks the invoice status functions against a seeded database. The whole-list sweep must agree
 * with one-at-a-time reads, and the overdue list, its total and the printed payments must follow
 * from the same numbers. Credit notes must lower what their invoices owe. Each case opens its own
 * reader on a store that is released afterwards, so the next case can open it again.
 */
#include "app/invoicing/invoice_status.h"

#include <QTemporaryDir>
#include <QTest>

#include "app/data/invoice_reader.h"
#include "app/data/issue_store.h"
#include "app/invoicing/payment_test_support.h"
#include "app/settings/settings.h"
#include "engine/storage/pfs_manager.h"

using namespace brellum;

class InvoiceStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void oneInvoiceAndTheWholeListAgree();
  void creditNotesLowerWhatIsOwed();

 private:
  QTemporaryDir dir_;
};

// Releases the container store held for the seeded database file, so the next case that seeds the
// same directory does not find it still open.
void InvoiceStatusTest::cleanup() {
  frim::TPFSManager::Instance().ReleaseContainerStore(dir_.filePath("Brellum.edb").toStdString());
}

// Seeded rows are number, date, type, amount and an optional payment. The expectations assume IDs
// 1 to 5 follow the seeding order and that an invoice falls due 30 days after its date. For
// example, 1003 of 2 April is due on 2 May, which is 30 days before 1 June.
void InvoiceStatusTest::oneInvoiceAndTheWholeListAgree() {
  const QDate today(2024, 6, 1);
  QVERIFY(testing::SeedInvoices(dir_.path(), {{"1000", QDate(2024, 4, 22), "Invoice", "10"},
                                              {"1001", QDate(2024, 1, 5), "Quote", "20"},
                                              {"1002", QDate(2024, 5, 20), "Invoice", "0.30", "0.10"},
                                              {"1003", QDate(2024, 4, 2), "Invoice", "12.5", "4"},
                                              {"1004", QDate(2024, 1, 2), "Invoice", "99.99", "100"}}));
  InvoiceReader reader;
  QString error;
  QVERIFY2(reader.Open(dir_.path(), &error), qPrintable(error));
  InvoiceFactsReader facts = reader.Facts();
  const Settings settings;
  const auto all = StatusOfAll(facts, settings, today);
  // The quote counts too: it has an entry, only with no state.
  QCOMPARE(all.size(), size_t(5));
  QStringList seen;
  for (int64_t id = 1; id <= 5; ++id) {
    const std::optional<PaymentStatus> one = StatusOfInvoice(facts, id, settings, today);
    QVERIFY(one);
    const PaymentStatus& listed = all.at(id);
    QCOMPARE(one->state, listed.state);
    QCOMPARE(one->owed, listed.owed);
    QCOMPARE(one->paid, listed.paid);
    seen.append(listed.state ? PaymentStateText(*listed.state) + " " + QString::fromStdString(listed.owed.ToText2())
                             : QString("-"));
  }
  // Exact cents: 0.30 - 0.10 leaves 0.20; paying more than asked owes nothing.
  QCOMPARE(seen, QStringList({"Overdue 10.00", "-", "Part-paid 0.20", "Overdue 8.50", "Paid 0.00"}));
  // An ID with no invoice gives no status at all, rather than an empty one.
  QVERIFY(!StatusOfInvoice(facts, 99, settings, today));

  const std::vector<OverdueInvoice> overdue = OverdueInvoices(facts, settings, today);
  // Only 1003 (30 days) and 1000 (due 22 May, 10 days) are overdue. 1002 is too recent to be due,
  // 1004 is paid and 1001 is a quote.
  QCOMPARE(overdue.size(), size_t(2));
  QCOMPARE(overdue[0].invoice.number, QString("1003"));
  QCOMPARE(overdue[0].days_overdue, 30);
  QCOMPARE(overdue[1].invoice.number, QString("1000"));
  // 8.50 left on 1003 plus 10.00 on 1000.
  QCOMPARE(TotalOwed(overdue), *Money::Parse("18.5"));
  const std::optional<PrintedPayments> printed = PaymentsToPrint(facts, 4, settings, today);
  // Invoice 4 is 1003: its payment of 4 is printed, but 8.50 is still open.
  QVERIFY(printed && !printed->settled);
  QCOMPARE(printed->received, *Money::Parse("4"));
  QVERIFY(!PaymentsToPrint(facts, 1, settings, today));  // no payments, nothing printed
  QVERIFY(PaymentsToPrint(facts, 5, settings, today)->settled);
}

// Uses its own directory and then reads it back through a fresh reader. The database is closed and
// its store released before the reader opens.
void InvoiceStatusTest::creditNotesLowerWhatIsOwed() {
  const QDate today(2024, 6, 1);
  QTemporaryDir dir;
  QVERIFY(testing::SeedInvoices(dir.path(), {{"1000", QDate(2024, 4, 22), "Invoice", "10"},
                                             {"1001", QDate(2024, 4, 2), "Invoice", "12.5", "4"}}));
  {
    BusinessDatabase database;
    QString error;
    QVERIFY2(database.Open(dir.path(), &error), qPrintable(error));
    InvoiceStore invoices(database);
    invoices.Load(false);
    IssueStore issues(database);
    LineStore lines(database);
    // 1000 credited in full; half of 1001's one line returned.
    const std::pair<int64_t, const char*> credits[] = {{1, "1"}, {2, "0.5"}};
    // The credit notes take the next free numbers, 1002 and 1003, so they get ID 3 and then ID 4.
    int64_t number = 1002;
    for (const auto& [id, quantity] : credits) {
      QVERIFY(invoices.Locate(id));
      lines.SetInvoice(id);
      lines.Load(false);
      int64_t credit_id = 0;
      QVERIFY2(issues.MakeCreditNote(invoices.CurrentRecord(), {{lines.Records().front(), *Money::Parse(quantity)}},
                                     number++, "Credit Memo", today, &credit_id, &error),
               qPrintable(error));
    }
  }
  frim::TPFSManager::Instance().ReleaseContainerStore(dir.filePath("Brellum.edb").toStdString());
  InvoiceReader reader;
  QString error;
  QVERIFY2(reader.Open(dir.path(), &error), qPrintable(error));
  InvoiceFactsReader facts = reader.Facts();
  const Settings settings;
  const auto all = StatusOfAll(facts, settings, today);
  for (const auto& [id, state, owed] : {std::tuple{int64_t(1), PaymentState::kPaid, "0"},
                                        {int64_t(2), PaymentState::kOverdue, "2.25"}}) {
    QCOMPARE(all.at(id).state, state);
    QCOMPARE(all.at(id).owed, *Money::Parse(owed));
    QCOMPARE(StatusOfInvoice(facts, id, settings, today)->owed, *Money::Parse(owed));
  }
  QVERIFY(!all.at(3).state);  // a credit note asks for no payment
}

QTEST_GUILESS_MAIN(InvoiceStatusTest)
#include "invoice_status_test.moc"
